#include <charconv>
#include <string>

#include "automation/command_parser_steps.h"

namespace {

// The smallest signed type that holds a non-zero value exactly.
void StoreInteger(std::int64_t value, VARIANT* slot)
{
    if (value == 0) {
        slot->vt = VT_I4;
        slot->lVal = 0;
    } else if (value >= INT8_MIN && value <= INT8_MAX) {
        slot->vt = VT_I1;
        slot->cVal = static_cast<CHAR>(value);
    } else if (value >= INT16_MIN && value <= INT16_MAX) {
        slot->vt = VT_I2;
        slot->iVal = static_cast<SHORT>(value);
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        slot->vt = VT_I4;
        slot->lVal = static_cast<LONG>(value);
    } else {
        slot->vt = VT_I8;
        slot->llVal = value;
    }
}

}  // namespace

HRESULT ParseNumberArgument(TextView token, VARIANT* slot)
{
    bool hasPoint = false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char16_t unit = token[i];
        if (IsDecimalDigit(unit)) continue;
        if ((unit == u'+' || unit == u'-') && i == 0) continue;
        if (unit == u'.' && !hasPoint) {
            hasPoint = true;
            continue;
        }
        return E_INVALIDARG;
    }

    const bool negative = !token.empty() && token[0] == u'-';
    const TextView digits = !token.empty() && (token[0] == u'+' || token[0] == u'-') ? token.substr(1) : token;
    if (hasPoint) {
        // The point is the decimal point whatever the locale: parsed without the C library's locale.
        const std::string ascii(digits.begin(), digits.end());
        double value = 0.0;
        if (ascii != "." &&
            std::from_chars(ascii.data(), ascii.data() + ascii.size(), value).ec == std::errc::result_out_of_range) {
            // Without an exponent, a value of at least 1 (a non-zero digit before the point) can
            // only be out of range above; below, it is too small for a double and reads as zero.
            const TextView whole = digits.substr(0, digits.find(u'.'));
            if (whole.find_first_not_of(u'0') != TextView::npos) return DISP_E_OVERFLOW;
            value = 0.0;
        }
        slot->vt = VT_R8;
        slot->dblVal = negative ? -value : value;
        return S_OK;
    }
    std::uint64_t value = 0;  // more digits than fit wrap modulo 2^64
    for (char16_t unit : digits) value = value * 10 + static_cast<std::uint64_t>(unit - u'0');
    StoreInteger(static_cast<std::int64_t>(negative ? 0 - value : value), slot);
    return S_OK;
}

void DecodeStringEscapes(Text& text)
{
    std::size_t write = 0;
    for (std::size_t read = 0; read < text.size();) {
        const char16_t unit = text[read];
        if (unit != u'$') {
            text[write++] = unit;
            ++read;
            continue;
        }
        int value = 0;
        std::size_t place = 1;
        for (; place <= 4; ++place) {
            if (read + place >= text.size()) {  // the text ends inside the escape: it ends before the "$"
                text.resize(write);
                return;
            }
            const int digit = DigitValue(text[read + place], 16);
            if (digit < 0) break;
            value = value * 16 + digit;
        }
        if (place <= 4) {  // not an escape: a plain "$"
            text[write++] = u'$';
            ++read;
            continue;
        }
        const char16_t decoded = static_cast<char16_t>(value & 0xFF);
        if (decoded == 0) break;  // a zero character ends the string
        text[write++] = decoded;
        read += 5;
    }
    text.resize(write);
}
