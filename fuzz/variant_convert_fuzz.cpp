// The VARIANT conversions between text and every scalar type, with the round trips that must
// hold: an integer or boolean read from text gives a text that reads back to the same value; a
// double or date gives a text that reads back and then gives that same text again, a single a text
// that reads back within its seven digits' rounding; any valid DATE
// gives a text that reads back within the second the text can hold; any finite real and any
// integer give a text that reads back (the integer exactly).
//
// The first byte picks the mode: even, the rest is UTF-8 text converted to each type; odd, the
// rest is 8 bytes read as a double, a 64-bit integer and (the first 4) a float, converted to
// text and back. Plain decimal texts are also read by the C library, and the two readings must
// agree.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/oleauto.h"
#include "platform/com/variant_value.h"
#include "platform/text/text.h"

namespace {

constexpr USHORT FLAGS = VARIANT_LOCALBOOL;  // booleans as True and False, as the parser asks

constexpr VARTYPE TYPES[] = {VT_I1,   VT_UI1, VT_I2,  VT_UI2, VT_I4, VT_UI4,  VT_INT,
                             VT_UINT, VT_I8,  VT_UI8, VT_R4,  VT_R8, VT_DATE, VT_BOOL};

HRESULT Convert(const VARIANT& source, VARTYPE type, OwnedVariant* target)
{
    VariantClear(&target->value);
    return VariantChangeType(&target->value, &source, FLAGS, type);
}

Text TextOf(const OwnedVariant& text)
{
    return Text(text.value.bstrVal, SysStringLen(text.value.bstrVal));
}

bool SameBits(const VARIANT& a, const VARIANT& b)
{
    return a.vt == b.vt && a.ullVal == b.ullVal;  // every scalar here fits in the 8-byte member
}

// The moment a DATE stands for, in seconds: the time of day counts forward from the midnight
// of its day on either side of day zero.
double SecondsOf(DATE date)
{
    const double day = std::trunc(date);
    return (day + std::fabs(date - day)) * 86400;
}

void CheckTextToType(const VARIANT& source, VARTYPE type)
{
    OwnedVariant value;
    if (FAILED(Convert(source, type, &value))) return;
    OwnedVariant text;
    if (FAILED(Convert(value.value, VT_BSTR, &text))) std::abort();  // every value read has a text
    OwnedVariant back;
    if (FAILED(Convert(text.value, type, &back))) std::abort();  // ... that reads back
    if (type == VT_R4) {
        // A single's text has seven digits, more than a single keeps, so its text need not come
        // back ("1E+28" reads as 9.999999E+27); the value read back lies within the text's
        // rounding (half a unit of the seventh digit) and the single's own.
        const double original = value.value.fltVal;
        const double read = back.value.fltVal;
        if (std::fabs(read - original) > 6e-7 * std::fabs(original) + FLT_TRUE_MIN) std::abort();
    } else if (type == VT_R8 || type == VT_DATE) {
        // A real's text rounds it; the text of what it reads back is the same text.
        OwnedVariant again;
        if (FAILED(Convert(back.value, VT_BSTR, &again))) std::abort();
        if (TextOf(again) != TextOf(text)) std::abort();
    } else if (!SameBits(value.value, back.value)) {
        std::abort();
    }
}

// A finite real always has a text, which reads back to a value with that same text. The one
// exception: a double within half a unit of the fifteenth digit of the largest double, whose
// text rounds up past it and so reads as an overflow.
void CheckRealText(const VARIANT& real)
{
    constexpr double LARGEST_WITH_TEXT = 1.797693134862315e308;
    OwnedVariant text;
    if (FAILED(Convert(real, VT_BSTR, &text))) std::abort();
    OwnedVariant back;
    if (FAILED(Convert(text.value, real.vt, &back))) {
        if (real.vt == VT_R8 && std::fabs(real.dblVal) >= LARGEST_WITH_TEXT) return;
        std::abort();
    }
    OwnedVariant again;
    if (FAILED(Convert(back.value, VT_BSTR, &again)) || TextOf(again) != TextOf(text)) std::abort();
}

void CheckNumberToText(double number, std::int64_t integer)
{
    VARIANT source{};
    source.vt = VT_R8;
    source.dblVal = number;
    OwnedVariant date;
    if (SUCCEEDED(Convert(source, VT_DATE, &date))) {
        // A valid DATE always has a text, and that text reads back within a second.
        OwnedVariant text;
        if (FAILED(Convert(date.value, VT_BSTR, &text))) std::abort();
        OwnedVariant back;
        if (FAILED(Convert(text.value, VT_DATE, &back))) std::abort();
        if (std::fabs(SecondsOf(back.value.date) - SecondsOf(date.value.date)) > 1.0) std::abort();
    }
    if (std::isfinite(number)) CheckRealText(source);
    VARIANT single{};
    single.vt = VT_R4;
    std::memcpy(&single.fltVal, &integer, sizeof single.fltVal);
    if (std::isfinite(single.fltVal)) CheckRealText(single);

    VARIANT whole{};
    whole.vt = VT_I8;
    whole.llVal = integer;
    OwnedVariant integerText;
    if (FAILED(Convert(whole, VT_BSTR, &integerText))) std::abort();
    OwnedVariant back;
    if (FAILED(Convert(integerText.value, VT_I8, &back)) || back.value.llVal != integer) std::abort();
}

// A plain decimal text (a sign, digits, a point, an exponent; no group commas, no radix prefix)
// read to a double by the C library, in the "C" locale a fuzzer runs in, as an independent
// reading: the same double, an overflow where it overflows, zero or a subnormal where it
// underflows.
void CheckRealAgainstStrtod(TextView text, const VARIANT& source)
{
    std::string ascii;
    for (char16_t unit : TrimBlanks(text)) {
        const bool plain =
            IsDecimalDigit(unit) || unit == u'+' || unit == u'-' || unit == u'.' || unit == u'e' || unit == u'E';
        if (!plain) return;
        ascii += static_cast<char>(unit);
    }
    if (ascii.empty()) return;
    errno = 0;
    char* end = nullptr;
    const double expected = std::strtod(ascii.c_str(), &end);
    const bool outOfRange = errno == ERANGE;
    if (end != ascii.c_str() + ascii.size()) return;  // no whole number to the C library either

    OwnedVariant real;
    const HRESULT hr = Convert(source, VT_R8, &real);
    if (outOfRange && std::isinf(expected)) {
        if (hr != DISP_E_OVERFLOW) std::abort();
    } else if (FAILED(hr)) {
        std::abort();
    } else if (outOfRange) {
        if (std::fabs(real.value.dblVal) > DBL_MIN) std::abort();
    } else if (real.value.dblVal != expected) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    if (data[0] % 2 == 1) {
        if (size < 9) return 0;
        double number = 0;
        std::int64_t integer = 0;
        std::memcpy(&number, data + 1, sizeof number);
        std::memcpy(&integer, data + 1, sizeof integer);
        CheckNumberToText(number, integer);
        return 0;
    }
    const Text text = Utf8ToText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    VARIANT source{};
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    for (VARTYPE type : TYPES) CheckTextToType(source, type);
    CheckRealAgainstStrtod(text, source);
    VariantClear(&source);
    return 0;
}
