#include "fetch/http_internal.h"

void AppendEscapedByte(Text& out, unsigned byte)
{
    constexpr char16_t HEX_DIGITS[] = u"0123456789ABCDEF";
    out += u'%';
    out += HEX_DIGITS[(byte >> 4) & 0xF];
    out += HEX_DIGITS[byte & 0xF];
}

namespace {

bool IsPlain(char16_t unit)
{
    return unit == u'*' || unit == u'_' || unit == u'-' || unit == u'.' || (unit >= u'0' && unit <= u'9') ||
           (unit >= 0x40 && unit <= 0x5A) || (unit >= u'a' && unit <= u'z');
}

// Each unit is escaped on its own, a surrogate half too (as three bytes).
void AppendUtf8Escaped(Text& out, char16_t unit)
{
    if (unit < 0x800) {
        AppendEscapedByte(out, 0xC0 | (unit >> 6));
    } else {
        AppendEscapedByte(out, 0xE0 | (unit >> 12));
        AppendEscapedByte(out, 0x80 | ((unit >> 6) & 0x3F));
    }
    AppendEscapedByte(out, 0x80 | (unit & 0x3F));
}

std::int64_t ModeAction(TextView mode, std::size_t index)
{
    return index < mode.size() ? TextToInteger(mode.substr(index, 1)) : 0;
}

}  // namespace

Text EncodeFormData(TextView text, TextView mode)
{
    const std::int64_t actions[] = {ModeAction(mode, 0), ModeAction(mode, 1), ModeAction(mode, 2)};
    Text encoded;
    for (const char16_t unit : text) {
        if (unit >= 0x80) {
            AppendUtf8Escaped(encoded, unit);
            continue;
        }
        const std::int64_t action = unit == u' ' ? actions[0] : IsPlain(unit) ? actions[1] : actions[2];
        if (action == 1) {
            encoded += u'+';
        } else if (action == 2) {
            encoded += unit;
        } else if (action == 3) {
            AppendEscapedByte(encoded, unit);
        }
    }
    return encoded;
}
