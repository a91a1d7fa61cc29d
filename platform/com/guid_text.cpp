#include "platform/com/oleauto.h"

namespace {

constexpr int GUID_TEXT_UNITS = 39;  // 38 characters and the closing zero

OLECHAR* PutHex(OLECHAR* at, std::uint64_t value, int digits)
{
    constexpr char16_t DIGITS[] = u"0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *at++ = DIGITS[(value >> shift) & 0xF];
    return at;
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity)
{
    if (text == nullptr || capacity < GUID_TEXT_UNITS) return 0;
    OLECHAR* at = text;
    *at++ = u'{';
    at = PutHex(at, guid.Data1, 8);
    *at++ = u'-';
    at = PutHex(at, guid.Data2, 4);
    *at++ = u'-';
    at = PutHex(at, guid.Data3, 4);
    *at++ = u'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) *at++ = u'-';
        at = PutHex(at, guid.Data4[i], 2);
    }
    *at++ = u'}';
    *at = 0;
    return GUID_TEXT_UNITS;
}
