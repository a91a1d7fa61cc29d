#include <cstddef>

#include "platform/com/registry.h"

namespace {

int HexValue(OLECHAR unit)
{
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at `text`; false at the first unit that is not one.
bool ReadHex(LPCOLESTR text, int digits, std::uint32_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0) return false;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and nothing after it.
bool ParseBracedGuid(LPCOLESTR text, GUID& guid)
{
    constexpr std::size_t DASHES[] = {9, 14, 19, 24};
    for (std::size_t i = 0; i < 38; ++i) {
        if (text[i] == 0) return false;
    }
    if (text[0] != u'{' || text[37] != u'}' || text[38] != 0) return false;
    for (std::size_t dash : DASHES) {
        if (text[dash] != u'-') return false;
    }
    std::uint32_t value;
    if (!ReadHex(text + 1, 8, value)) return false;
    guid.Data1 = value;
    if (!ReadHex(text + 10, 4, value)) return false;
    guid.Data2 = static_cast<std::uint16_t>(value);
    if (!ReadHex(text + 15, 4, value)) return false;
    guid.Data3 = static_cast<std::uint16_t>(value);
    // Data4: two bytes before the last dash, six after it.
    constexpr std::size_t BYTE_AT[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text + BYTE_AT[i], 2, value)) return false;
        guid.Data4[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid)
{
    if (clsid == nullptr) return E_INVALIDARG;
    if (text == nullptr) {
        *clsid = IID_NULL;
        return S_OK;
    }
    if (text[0] != u'{') return CLSIDFromProgID(text, clsid);
    GUID parsed;
    if (!ParseBracedGuid(text, parsed)) return CO_E_CLASSSTRING;
    *clsid = parsed;
    return S_OK;
}
