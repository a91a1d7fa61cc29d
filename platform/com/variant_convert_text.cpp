#include <charconv>
#include <cmath>
#include <string>

#include "platform/com/variant_value.h"

namespace {

// "&H1F" and "&O17": digits of the radix, read as an unsigned 64-bit value.
HRESULT ParseRadixNumber(TextView digits, unsigned radix, CanonicalValue* number)
{
    if (digits.empty()) return DISP_E_TYPEMISMATCH;
    std::uint64_t value = 0;
    for (char16_t unit : digits) {
        const int digitValue = DigitValue(unit, static_cast<int>(radix));
        if (digitValue < 0) return DISP_E_TYPEMISMATCH;
        const auto digit = static_cast<unsigned>(digitValue);
        if (value > (~std::uint64_t{0} - digit) / radix) return DISP_E_OVERFLOW;
        value = value * radix + digit;
    }
    number->kind = ValueKind::Unsigned;
    number->unsignedValue = value;
    return S_OK;
}

// The en-US number grammar, rewritten as plain ASCII that std::from_chars reads whatever the
// process locale: [sign] digits with "," between them [. digits] [e [sign] digits].
struct DecimalText {
    std::string ascii;  // without the sign
    bool negative = false;
    bool isInteger = true;
    bool tiny = false;  // below 1 in magnitude: a value that can only underflow, never overflow
};

// Adds a digit to a decimal exponent; past a million the value is beyond any double anyway.
std::int64_t AddExponentDigit(std::int64_t exponent, char16_t digit)
{
    constexpr std::int64_t SATURATED = 1'000'000;
    return exponent >= SATURATED ? SATURATED : exponent * 10 + (digit - u'0');
}

bool ReadDecimal(TextView text, DecimalText* decimal)
{
    std::size_t at = 0;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) decimal->negative = text[at++] == u'-';

    // The power of ten of the first significant digit, from where it stands in the digits.
    bool significant = false;
    std::int64_t leadingPower = 0;
    bool anyDigit = false;
    for (; at < text.size(); ++at) {
        if (IsDecimalDigit(text[at])) {
            anyDigit = true;
            if (significant)
                ++leadingPower;
            else
                significant = text[at] != u'0';
            decimal->ascii += static_cast<char>(text[at]);
        } else if (text[at] != u',' || !anyDigit) {
            break;
        }
    }
    if (at < text.size() && text[at] == u'.') {
        decimal->isInteger = false;
        decimal->ascii += '.';
        for (++at; at < text.size() && IsDecimalDigit(text[at]); ++at) {
            anyDigit = true;
            if (!significant) {
                --leadingPower;
                significant = text[at] != u'0';
            }
            decimal->ascii += static_cast<char>(text[at]);
        }
    }
    if (!anyDigit) return false;
    std::int64_t exponent = 0;
    if (at < text.size() && (text[at] == u'e' || text[at] == u'E')) {
        decimal->isInteger = false;
        decimal->ascii += 'e';
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
            negativeExponent = text[at] == u'-';
            decimal->ascii += static_cast<char>(text[at++]);
        }
        const std::size_t exponentStart = at;
        for (; at < text.size() && IsDecimalDigit(text[at]); ++at) {
            exponent = AddExponentDigit(exponent, text[at]);
            decimal->ascii += static_cast<char>(text[at]);
        }
        if (at == exponentStart) return false;
        if (negativeExponent) exponent = -exponent;
    }
    decimal->tiny = !significant || leadingPower + exponent < 0;
    return at == text.size();
}

HRESULT ParseDecimalNumber(TextView text, CanonicalValue* number)
{
    DecimalText decimal;
    if (!ReadDecimal(text, &decimal)) return DISP_E_TYPEMISMATCH;
    const char* begin = decimal.ascii.data();
    const char* end = begin + decimal.ascii.size();

    if (decimal.isInteger) {
        std::uint64_t magnitude = 0;
        if (std::from_chars(begin, end, magnitude).ec == std::errc()) {
            constexpr std::uint64_t SIGNED_LIMIT = std::uint64_t{1} << 63;
            if (!decimal.negative && magnitude < SIGNED_LIMIT) {
                number->kind = ValueKind::Signed;
                number->signedValue = static_cast<std::int64_t>(magnitude);
                return S_OK;
            }
            if (!decimal.negative) {
                number->kind = ValueKind::Unsigned;
                number->unsignedValue = magnitude;
                return S_OK;
            }
            if (magnitude <= SIGNED_LIMIT) {
                number->kind = ValueKind::Signed;
                number->signedValue = static_cast<std::int64_t>(0 - magnitude);
                return S_OK;
            }
        }
    }

    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc::result_out_of_range) {
        if (!decimal.tiny) return DISP_E_OVERFLOW;
        value = 0;
    } else if (error != std::errc() || stop != end) {
        return DISP_E_TYPEMISMATCH;
    }
    number->kind = ValueKind::Real;
    number->realValue = decimal.negative ? -value : value;
    // Its double may round back into range ("-9223372036854775809" reads as -2^63).
    number->beyondIntegers = decimal.isInteger;
    return S_OK;
}

Text Widen(std::string_view ascii)
{
    return Text(ascii.begin(), ascii.end());
}

template <typename Integer>
Text IntegerText(Integer value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return Widen(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace

HRESULT ParseNumberText(TextView text, CanonicalValue* number)
{
    const TextView trimmed = TrimBlanks(text);
    if (trimmed.size() >= 2 && trimmed[0] == u'&') {
        const char16_t radix = LowerUnit(trimmed[1]);
        if (radix == u'h') return ParseRadixNumber(trimmed.substr(2), 16, number);
        if (radix == u'o') return ParseRadixNumber(trimmed.substr(2), 8, number);
    }
    return ParseDecimalNumber(trimmed, number);
}

Text FormatReal(double value, int significantDigits)
{
    if (value == 0) return u"0";  // also for -0

    // d.ddde±x with the wanted number of significant digits, rounded once.
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, significantDigits - 1);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t exponentAt = scientific.find('e');
    int exponent = 0;
    std::from_chars(scientific.data() + exponentAt + 1 + (scientific[exponentAt + 1] == '+'),
                    scientific.data() + scientific.size(), exponent);

    std::string digits;
    for (char c : scientific.substr(0, exponentAt))
        if (c >= '0' && c <= '9') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    if (exponent < -4 || exponent >= significantDigits) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "E-" : "E+";
        const std::string magnitude = std::to_string(std::abs(exponent));
        out += (magnitude.size() < 2 ? "0" : "") + magnitude;
    } else if (exponent < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= integerDigits) {
            out += digits + std::string(integerDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
        }
    }
    return Widen(out);
}

HRESULT BuildText(const CanonicalValue& value, USHORT flags, VARIANT* target)
{
    Text text;
    switch (value.kind) {
        case ValueKind::Empty:
            break;
        case ValueKind::Signed:
            text = IntegerText(value.signedValue);
            break;
        case ValueKind::Unsigned:
            text = IntegerText(value.unsignedValue);
            break;
        case ValueKind::Real:
            if (!std::isfinite(value.realValue)) return DISP_E_OVERFLOW;
            text = FormatReal(value.realValue, value.realDigits);
            break;
        case ValueKind::Date: {
            const HRESULT formatted = FormatDate(value.realValue, &text);
            if (FAILED(formatted)) return formatted;
            break;
        }
        case ValueKind::Bool:
            if ((flags & (VARIANT_LOCALBOOL | VARIANT_ALPHABOOL)) != 0)
                text = value.signedValue != 0 ? u"True" : u"False";
            else
                text = value.signedValue != 0 ? u"-1" : u"0";
            break;
        case ValueKind::Text:
            text = value.text;
            break;
        default:
            return DISP_E_TYPEMISMATCH;
    }
    BSTR units = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (units == nullptr) return E_OUTOFMEMORY;
    target->vt = VT_BSTR;
    target->bstrVal = units;
    return S_OK;
}
