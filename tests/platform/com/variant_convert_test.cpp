#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <string>

#include "platform/com/oleauto.h"
#include "platform/text/text.h"

namespace {

// One plain value, written in a table and turned into a VARIANT when a case runs.
struct Value {
    VARTYPE vt = VT_EMPTY;
    std::int64_t integer = 0;  // integers, VT_BOOL, VT_ERROR; VT_UI8 as its bits
    double real = 0;           // VT_R4, VT_R8, VT_DATE
    TextView text;             // VT_BSTR
};

Value Int(VARTYPE vt, std::int64_t integer)
{
    return {vt, integer, 0, {}};
}
Value U8(std::uint64_t integer)
{
    return {VT_UI8, static_cast<std::int64_t>(integer), 0, {}};
}
Value Real(VARTYPE vt, double real)
{
    return {vt, 0, real, {}};
}
Value Str(TextView text)
{
    return {VT_BSTR, 0, 0, text};
}
Value Bool(bool truth)
{
    return {VT_BOOL, truth ? VARIANT_TRUE : VARIANT_FALSE, 0, {}};
}
const Value EMPTY = {VT_EMPTY, 0, 0, {}};
const Value NULL_VALUE = {VT_NULL, 0, 0, {}};

double At(std::int64_t day, int hour, int minute, int second)
{
    const double fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
    return day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
}
constexpr std::int64_t JAN_2_2026 = 46024;

struct OwnedVariant {
    VARIANT value{};
    explicit OwnedVariant(const Value& plain)
    {
        value.vt = plain.vt;
        switch (plain.vt) {
            case VT_I1:
                value.cVal = static_cast<CHAR>(plain.integer);
                break;
            case VT_UI1:
                value.bVal = static_cast<BYTE>(plain.integer);
                break;
            case VT_I2:
                value.iVal = static_cast<SHORT>(plain.integer);
                break;
            case VT_UI2:
                value.uiVal = static_cast<USHORT>(plain.integer);
                break;
            case VT_BOOL:
                value.boolVal = static_cast<VARIANT_BOOL>(plain.integer);
                break;
            case VT_I4:
                value.lVal = static_cast<LONG>(plain.integer);
                break;
            case VT_INT:
                value.intVal = static_cast<INT>(plain.integer);
                break;
            case VT_ERROR:
                value.scode = static_cast<SCODE>(plain.integer);
                break;
            case VT_UI4:
                value.ulVal = static_cast<ULONG>(plain.integer);
                break;
            case VT_UINT:
                value.uintVal = static_cast<UINT>(plain.integer);
                break;
            case VT_I8:
                value.llVal = plain.integer;
                break;
            case VT_UI8:
                value.ullVal = static_cast<ULONGLONG>(plain.integer);
                break;
            case VT_R4:
                value.fltVal = static_cast<float>(plain.real);
                break;
            case VT_R8:
                value.dblVal = plain.real;
                break;
            case VT_DATE:
                value.date = plain.real;
                break;
            case VT_BSTR:
                value.bstrVal = SysAllocStringLen(plain.text.data(), static_cast<UINT>(plain.text.size()));
                break;
            default:
                break;
        }
    }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    ~OwnedVariant() { VariantClear(&value); }
};

std::string Describe(const VARIANT& v)
{
    std::string out = "vt " + std::to_string(v.vt) + " ";
    switch (v.vt) {
        case VT_I1:
            return out + std::to_string(v.cVal);
        case VT_UI1:
            return out + std::to_string(v.bVal);
        case VT_I2:
            return out + std::to_string(v.iVal);
        case VT_UI2:
            return out + std::to_string(v.uiVal);
        case VT_BOOL:
            return out + std::to_string(v.boolVal);
        case VT_I4:
            return out + std::to_string(v.lVal);
        case VT_INT:
            return out + std::to_string(v.intVal);
        case VT_ERROR:
            return out + std::to_string(v.scode);
        case VT_UI4:
            return out + std::to_string(v.ulVal);
        case VT_UINT:
            return out + std::to_string(v.uintVal);
        case VT_I8:
            return out + std::to_string(v.llVal);
        case VT_UI8:
            return out + std::to_string(v.ullVal);
        case VT_R4:
            return out + std::to_string(v.fltVal);
        case VT_R8:
            return out + std::to_string(v.dblVal);
        case VT_DATE:
            return out + std::to_string(v.date);
        case VT_BSTR:
            return out + "\"" + TextToUtf8(TextView(v.bstrVal, SysStringLen(v.bstrVal))) + "\"";
        default:
            return out;
    }
}

struct Conversion {
    Value source;
    VARTYPE type;
    HRESULT result;
    Value expected;  // compared only when the conversion succeeds
    USHORT flags = 0;
};

void RunConversions(const std::vector<Conversion>& cases)
{
    for (const auto& c : cases) {
        OwnedVariant source(c.source);
        OwnedVariant target(EMPTY);
        const HRESULT result = VariantChangeType(&target.value, &source.value, c.flags, c.type);
        const std::string what = Describe(source.value) + " to vt " + std::to_string(c.type);
        EXPECT_EQ(result, c.result) << what;
        if (result != S_OK || c.result != S_OK) continue;
        OwnedVariant expected(c.expected);
        EXPECT_EQ(Describe(target.value), Describe(expected.value)) << what;
        if (target.value.vt == VT_R8 || target.value.vt == VT_DATE) {
            EXPECT_EQ(target.value.dblVal, expected.value.dblVal) << what;  // exactly, not as printed
        }
    }
}

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
const double INFINITE = std::numeric_limits<double>::infinity();

TEST(VariantChangeType, IntegerRangesAreCheckedAtTheirEdges)
{
    RunConversions({
        {Int(VT_I4, 127), VT_I1, S_OK, Int(VT_I1, 127)},
        {Int(VT_I4, 128), VT_I1, DISP_E_OVERFLOW, {}},
        {Int(VT_I4, -128), VT_I1, S_OK, Int(VT_I1, -128)},
        {Int(VT_I4, -129), VT_I1, DISP_E_OVERFLOW, {}},
        {Int(VT_I4, 255), VT_UI1, S_OK, Int(VT_UI1, 255)},
        {Int(VT_I4, 256), VT_UI1, DISP_E_OVERFLOW, {}},
        {Int(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, {}},
        {Int(VT_I4, 32767), VT_I2, S_OK, Int(VT_I2, 32767)},
        {Int(VT_I4, 32768), VT_I2, DISP_E_OVERFLOW, {}},
        {Int(VT_I4, -32768), VT_I2, S_OK, Int(VT_I2, -32768)},
        {Int(VT_I4, -32769), VT_I2, DISP_E_OVERFLOW, {}},
        {Int(VT_I4, 65535), VT_UI2, S_OK, Int(VT_UI2, 65535)},
        {Int(VT_I4, 65536), VT_UI2, DISP_E_OVERFLOW, {}},
        {Int(VT_I2, -1), VT_UI2, DISP_E_OVERFLOW, {}},
        {Int(VT_I8, 2147483647), VT_I4, S_OK, Int(VT_I4, 2147483647)},
        {Int(VT_I8, 2147483648), VT_I4, DISP_E_OVERFLOW, {}},
        {Int(VT_I8, -2147483648), VT_I4, S_OK, Int(VT_I4, -2147483648)},
        {Int(VT_I8, -2147483649), VT_I4, DISP_E_OVERFLOW, {}},
        {Int(VT_I8, 2147483648), VT_INT, DISP_E_OVERFLOW, {}},
        {Int(VT_I8, -2147483648), VT_INT, S_OK, Int(VT_INT, -2147483648)},
        {Int(VT_I8, 4294967295), VT_UI4, S_OK, Int(VT_UI4, 4294967295)},
        {Int(VT_I8, 4294967296), VT_UI4, DISP_E_OVERFLOW, {}},
        {Int(VT_I8, 4294967295), VT_UINT, S_OK, Int(VT_UINT, 4294967295)},
        {Int(VT_I4, -1), VT_UINT, DISP_E_OVERFLOW, {}},
        {U8(I64_MAX), VT_I8, S_OK, Int(VT_I8, I64_MAX)},
        {U8(std::uint64_t{1} << 63), VT_I8, DISP_E_OVERFLOW, {}},
        {Int(VT_I8, -1), VT_UI8, DISP_E_OVERFLOW, {}},
        {Int(VT_I8, I64_MIN), VT_UI8, DISP_E_OVERFLOW, {}},
        {Int(VT_I8, I64_MIN), VT_I4, DISP_E_OVERFLOW, {}},
        {Int(VT_UI4, 4294967295), VT_UI8, S_OK, U8(4294967295)},
        {U8(U64_MAX), VT_I4, DISP_E_OVERFLOW, {}},
        {Int(VT_I1, -5), VT_I8, S_OK, Int(VT_I8, -5)},
        {Int(VT_UI1, 200), VT_I1, DISP_E_OVERFLOW, {}},
        {Str(u"18446744073709551615"), VT_UI8, S_OK, U8(U64_MAX)},
        {Str(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, {}},
        {Str(u"9223372036854775807"), VT_I8, S_OK, Int(VT_I8, I64_MAX)},
        {Str(u"-9223372036854775808"), VT_I8, S_OK, Int(VT_I8, I64_MIN)},
        {Str(u"-9223372036854775809"), VT_I8, DISP_E_OVERFLOW, {}},
        {Str(u"300"), VT_I1, DISP_E_OVERFLOW, {}},
    });
}

TEST(VariantChangeType, RealsRoundHalfToEven)
{
    RunConversions({
        {Real(VT_R8, 2.5), VT_I4, S_OK, Int(VT_I4, 2)},
        {Real(VT_R8, 3.5), VT_I4, S_OK, Int(VT_I4, 4)},
        {Real(VT_R8, -2.5), VT_I4, S_OK, Int(VT_I4, -2)},
        {Real(VT_R8, -3.5), VT_I4, S_OK, Int(VT_I4, -4)},
        {Real(VT_R8, 0.5), VT_I4, S_OK, Int(VT_I4, 0)},
        {Real(VT_R8, 1.5), VT_I2, S_OK, Int(VT_I2, 2)},
        {Real(VT_R8, 2.4999999), VT_I4, S_OK, Int(VT_I4, 2)},
        {Real(VT_R8, 2.5000001), VT_I4, S_OK, Int(VT_I4, 3)},
        {Real(VT_R8, -0.5), VT_UI1, S_OK, Int(VT_UI1, 0)},
        {Real(VT_R8, -0.6), VT_UI1, DISP_E_OVERFLOW, {}},
        {Real(VT_R8, 127.49), VT_I1, S_OK, Int(VT_I1, 127)},
        {Real(VT_R8, 127.5), VT_I1, DISP_E_OVERFLOW, {}},
        {Real(VT_R8, -128.5), VT_I1, S_OK, Int(VT_I1, -128)},
        {Real(VT_R8, 255.5), VT_UI1, DISP_E_OVERFLOW, {}},
        {Real(VT_R4, 2.5), VT_I2, S_OK, Int(VT_I2, 2)},
        {Real(VT_DATE, 1.5), VT_I4, S_OK, Int(VT_I4, 2)},
        {Real(VT_R8, 9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, {}},
        {Real(VT_R8, -9223372036854775808.0), VT_I8, S_OK, Int(VT_I8, I64_MIN)},
        {Real(VT_R8, 1e19), VT_UI8, S_OK, U8(10000000000000000000u)},
        {Real(VT_R8, 18446744073709551616.0), VT_UI8, DISP_E_OVERFLOW, {}},
        {Real(VT_R8, NOT_A_NUMBER), VT_I4, DISP_E_OVERFLOW, {}},
        {Real(VT_R8, INFINITE), VT_I8, DISP_E_OVERFLOW, {}},
        {Real(VT_R8, -INFINITE), VT_UI1, DISP_E_OVERFLOW, {}},
        {Str(u"2.5"), VT_I4, S_OK, Int(VT_I4, 2)},
        {Str(u"3.5"), VT_I4, S_OK, Int(VT_I4, 4)},
        {Str(u"-2.5"), VT_I2, S_OK, Int(VT_I2, -2)},
        {Real(VT_R8, 1e39), VT_R4, DISP_E_OVERFLOW, {}},
        {Real(VT_R8, 0.5), VT_R4, S_OK, Real(VT_R4, 0.5)},
        {Int(VT_I8, I64_MAX), VT_R8, S_OK, Real(VT_R8, 9223372036854775807.0)},
    });
}

TEST(VariantChangeType, ReadsNumbersFromEnUsText)
{
    RunConversions({
        {Str(u"  42  "), VT_I4, S_OK, Int(VT_I4, 42)},
        {Str(u"+7"), VT_I4, S_OK, Int(VT_I4, 7)},
        {Str(u"-0"), VT_I4, S_OK, Int(VT_I4, 0)},
        {Str(u"1,234"), VT_I4, S_OK, Int(VT_I4, 1234)},
        {Str(u"1,234,567.5"), VT_R8, S_OK, Real(VT_R8, 1234567.5)},
        {Str(u"1e3"), VT_I4, S_OK, Int(VT_I4, 1000)},
        {Str(u"-1.5E-2"), VT_R8, S_OK, Real(VT_R8, -0.015)},
        {Str(u"2.5e+1"), VT_R8, S_OK, Real(VT_R8, 25)},
        {Str(u".5"), VT_R8, S_OK, Real(VT_R8, 0.5)},
        {Str(u"1."), VT_R8, S_OK, Real(VT_R8, 1)},
        {Str(u"0.1"), VT_R8, S_OK, Real(VT_R8, 0.1)},
        {Str(u"&H1F"), VT_I4, S_OK, Int(VT_I4, 31)},
        {Str(u"&hff"), VT_UI1, S_OK, Int(VT_UI1, 255)},
        {Str(u"&O17"), VT_I4, S_OK, Int(VT_I4, 15)},
        {Str(u"&HFFFFFFFFFFFFFFFF"), VT_UI8, S_OK, U8(U64_MAX)},
        {Str(u"&H10000000000000000"), VT_UI8, DISP_E_OVERFLOW, {}},
        {Str(u"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
        {Str(u"1e-400"), VT_R8, S_OK, Real(VT_R8, 0)},
        {Str(u"1.5"), VT_R4, S_OK, Real(VT_R4, 1.5)},
        {Str(u"3"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    });
    for (TextView garbage : {u"", u"   ", u"abc", u"12abc", u"1 2", u"1e", u"1e+", u"--1", u"+-1", u".", u",5",
                             u"1.5.2", u"$5", u"5%", u"&H", u"&HG", u"&O8", u"0x10", u"- 1"}) {
        OwnedVariant source(Str(garbage));
        OwnedVariant target(EMPTY);
        EXPECT_EQ(VariantChangeType(&target.value, &source.value, 0, VT_R8), DISP_E_TYPEMISMATCH)
            << TextToUtf8(garbage);
        EXPECT_EQ(VariantChangeType(&target.value, &source.value, 0, VT_I4), DISP_E_TYPEMISMATCH)
            << TextToUtf8(garbage);
    }
}

TEST(VariantChangeType, NumberTextBeyondTheDoubleRangeOverflows)
{
    // Whether a text is too large or too small for a double is read from where its first
    // significant digit stands, not from the sign of its exponent alone.
    const Text hundredZeros(100, u'0');
    const Text beyondByDigits = u"1" + Text(400, u'0') + u"e-10";
    const Text belowByDigits = u"0." + hundredZeros + u"1e-300";
    RunConversions({
        {Str(u"1e999"), VT_R8, DISP_E_OVERFLOW, {}},
        {Str(u"-1e999"), VT_R8, DISP_E_OVERFLOW, {}},
        {Str(u"1e999"), VT_R4, DISP_E_OVERFLOW, {}},
        {Str(u"1e39"), VT_R4, DISP_E_OVERFLOW, {}},
        {Str(u"0.5e999"), VT_R8, DISP_E_OVERFLOW, {}},
        {Str(u"0.5e999"), VT_R4, DISP_E_OVERFLOW, {}},
        {Str(u"-0.001e400"), VT_R8, DISP_E_OVERFLOW, {}},
        {Str(beyondByDigits), VT_R8, DISP_E_OVERFLOW, {}},
        {Str(u"1e99999999999999999999"), VT_R8, DISP_E_OVERFLOW, {}},
        {Str(belowByDigits), VT_R8, S_OK, Real(VT_R8, 0)},
        {Str(u"5e-999"), VT_R4, S_OK, Real(VT_R4, 0)},
        {Str(u"0.0e999"), VT_R8, S_OK, Real(VT_R8, 0)},
        {Str(u"1e-99999999999999999999"), VT_R8, S_OK, Real(VT_R8, 0)},
        {Str(u"0.5e308"), VT_R8, S_OK, Real(VT_R8, 5e307)},
    });
}

TEST(VariantChangeType, WritesNumbersWithFifteenSignificantDigits)
{
    RunConversions({
        {Int(VT_I4, -42), VT_BSTR, S_OK, Str(u"-42")},
        {Int(VT_I1, -128), VT_BSTR, S_OK, Str(u"-128")},
        {U8(U64_MAX), VT_BSTR, S_OK, Str(u"18446744073709551615")},
        {Int(VT_I8, I64_MIN), VT_BSTR, S_OK, Str(u"-9223372036854775808")},
        {Real(VT_R8, 0.1), VT_BSTR, S_OK, Str(u"0.1")},
        {Real(VT_R8, 1.0 / 3), VT_BSTR, S_OK, Str(u"0.333333333333333")},
        {Real(VT_R8, 2.0 / 3), VT_BSTR, S_OK, Str(u"0.666666666666667")},
        {Real(VT_R8, -2.5), VT_BSTR, S_OK, Str(u"-2.5")},
        {Real(VT_R8, 123.456), VT_BSTR, S_OK, Str(u"123.456")},
        {Real(VT_R8, 1234567890.12345), VT_BSTR, S_OK, Str(u"1234567890.12345")},
        {Real(VT_R8, 1e14), VT_BSTR, S_OK, Str(u"100000000000000")},
        {Real(VT_R8, 1e15), VT_BSTR, S_OK, Str(u"1E+15")},
        {Real(VT_R8, 1e20), VT_BSTR, S_OK, Str(u"1E+20")},
        {Real(VT_R8, 1e300), VT_BSTR, S_OK, Str(u"1E+300")},
        {Real(VT_R8, 123456789012345678.0), VT_BSTR, S_OK, Str(u"1.23456789012346E+17")},
        {Real(VT_R8, 0.0001), VT_BSTR, S_OK, Str(u"0.0001")},
        {Real(VT_R8, 0.00001), VT_BSTR, S_OK, Str(u"1E-05")},
        {Real(VT_R8, 1.5e-7), VT_BSTR, S_OK, Str(u"1.5E-07")},
        {Real(VT_R8, -0.0), VT_BSTR, S_OK, Str(u"0")},
        {Real(VT_R8, 0.9999999999999999), VT_BSTR, S_OK, Str(u"1")},
        {Real(VT_R8, NOT_A_NUMBER), VT_BSTR, DISP_E_OVERFLOW, {}},
        {Real(VT_R4, 0.1), VT_BSTR, S_OK, Str(u"0.1")},
        {Real(VT_R4, 1.0 / 3), VT_BSTR, S_OK, Str(u"0.3333333")},
        {Real(VT_R4, 16777216), VT_BSTR, S_OK, Str(u"1.677722E+07")},
        {Real(VT_R4, 1234567), VT_BSTR, S_OK, Str(u"1234567")},
        {Real(VT_R4, 0.1), VT_R8, S_OK, Real(VT_R8, static_cast<double>(0.1f))},
    });
}

TEST(VariantChangeType, WritesDatesAsEnUsDoes)
{
    RunConversions({
        {Real(VT_DATE, At(JAN_2_2026, 15, 4, 5)), VT_BSTR, S_OK, Str(u"1/2/2026 3:04:05 PM")},
        {Real(VT_DATE, At(JAN_2_2026, 0, 30, 0)), VT_BSTR, S_OK, Str(u"1/2/2026 12:30:00 AM")},
        {Real(VT_DATE, At(JAN_2_2026, 12, 0, 0)), VT_BSTR, S_OK, Str(u"1/2/2026 12:00:00 PM")},
        {Real(VT_DATE, JAN_2_2026), VT_BSTR, S_OK, Str(u"1/2/2026")},
        {Real(VT_DATE, At(0, 15, 4, 5)), VT_BSTR, S_OK, Str(u"3:04:05 PM")},
        {Real(VT_DATE, 0), VT_BSTR, S_OK, Str(u"12:00:00 AM")},
        {Real(VT_DATE, 1), VT_BSTR, S_OK, Str(u"12/31/1899")},
        {Real(VT_DATE, -1.5), VT_BSTR, S_OK, Str(u"12/29/1899 12:00:00 PM")},
        {Real(VT_DATE, -1.25), VT_BSTR, S_OK, Str(u"12/29/1899 6:00:00 AM")},
        {Real(VT_DATE, 25569), VT_BSTR, S_OK, Str(u"1/1/1970")},
        {Real(VT_DATE, 2958465), VT_BSTR, S_OK, Str(u"12/31/9999")},
        {Real(VT_DATE, -657434), VT_BSTR, S_OK, Str(u"1/1/0100")},
        {Real(VT_DATE, JAN_2_2026 + 0.9999999), VT_BSTR, S_OK, Str(u"1/3/2026")},
        // The last half-second of the range rounds to no later day: it stays on the last second.
        {Real(VT_DATE, 2958465.999999), VT_BSTR, S_OK, Str(u"12/31/9999 11:59:59 PM")},
        {Real(VT_DATE, 2958465.9999999), VT_BSTR, S_OK, Str(u"12/31/9999 11:59:59 PM")},
        {Real(VT_DATE, -657434.999999), VT_BSTR, S_OK, Str(u"1/2/0100")},
        {Real(VT_DATE, 2958466), VT_BSTR, DISP_E_OVERFLOW, {}},
        {Real(VT_DATE, -657435), VT_BSTR, DISP_E_OVERFLOW, {}},
    });
}

TEST(VariantChangeType, EveryValidDateReadsBackFromItsText)
{
    for (double date : {2958465.999999, 2958465.9999999, At(2958465, 23, 59, 59), 2958465.99999, 2958465.5,
                        -657434.999999, -657434.0, -657433.999999, -0.999999, 0.999999, -1.999999,
                        JAN_2_2026 + 0.9999999, At(JAN_2_2026, 12, 0, 0) + 0.4 / 86400}) {
        OwnedVariant source(Real(VT_DATE, date));
        OwnedVariant text(EMPTY);
        OwnedVariant back(EMPTY);
        ASSERT_EQ(VariantChangeType(&text.value, &source.value, 0, VT_BSTR), S_OK) << date;
        const std::string shown = TextToUtf8(text.value.bstrVal);
        ASSERT_EQ(VariantChangeType(&back.value, &text.value, 0, VT_DATE), S_OK) << shown;
        // Text holds whole seconds; the time of day counts from midnight on either side of day zero.
        const auto secondsOf = [](double value) {
            const double day = std::trunc(value);
            return (day + std::fabs(value - day)) * 86400;
        };
        EXPECT_LE(std::fabs(secondsOf(back.value.date) - secondsOf(date)), 1.0)
            << std::setprecision(17) << date << " " << shown;
    }
}

TEST(VariantChangeType, ReadsDatesInTheShapesOfEnUs)
{
    RunConversions({
        {Str(u"1/2/2026"), VT_DATE, S_OK, Real(VT_DATE, JAN_2_2026)},
        {Str(u" 01/02/2026 "), VT_DATE, S_OK, Real(VT_DATE, JAN_2_2026)},
        {Str(u"1/2/26"), VT_DATE, S_OK, Real(VT_DATE, JAN_2_2026)},
        {Str(u"1/2/2026 3:04:05 PM"), VT_DATE, S_OK, Real(VT_DATE, At(JAN_2_2026, 15, 4, 5))},
        {Str(u"1/2/2026 3:04 pm"), VT_DATE, S_OK, Real(VT_DATE, At(JAN_2_2026, 15, 4, 0))},
        {Str(u"1/2/2026 12:30 AM"), VT_DATE, S_OK, Real(VT_DATE, At(JAN_2_2026, 0, 30, 0))},
        {Str(u"1/2/2026 15:04:05"), VT_DATE, S_OK, Real(VT_DATE, At(JAN_2_2026, 15, 4, 5))},
        {Str(u"2026-01-02"), VT_DATE, S_OK, Real(VT_DATE, JAN_2_2026)},
        {Str(u"2026-01-02 15:04"), VT_DATE, S_OK, Real(VT_DATE, At(JAN_2_2026, 15, 4, 0))},
        {Str(u"2026-01-02 15:04:05"), VT_DATE, S_OK, Real(VT_DATE, At(JAN_2_2026, 15, 4, 5))},
        {Str(u"3:04:05 PM"), VT_DATE, S_OK, Real(VT_DATE, At(0, 15, 4, 5))},
        {Str(u"15:04"), VT_DATE, S_OK, Real(VT_DATE, At(0, 15, 4, 0))},
        {Str(u"12:00 AM"), VT_DATE, S_OK, Real(VT_DATE, 0)},
        {Str(u"January 2, 2026"), VT_DATE, S_OK, Real(VT_DATE, JAN_2_2026)},
        {Str(u"jan 2 2026 3 PM"), VT_DATE, S_OK, Real(VT_DATE, At(JAN_2_2026, 15, 0, 0))},
        {Str(u"2 Jan 2026"), VT_DATE, S_OK, Real(VT_DATE, JAN_2_2026)},
        {Str(u"2-JAN-2026"), VT_DATE, S_OK, Real(VT_DATE, JAN_2_2026)},
        {Str(u"12/29/1899 6:00 AM"), VT_DATE, S_OK, Real(VT_DATE, -1.25)},
        {Str(u"2/29/2024"), VT_DATE, S_OK, Real(VT_DATE, 45351)},
    });
    for (TextView garbage :
         {u"", u"hello", u"2/30/2026", u"2/29/2025", u"13/1/2026", u"0/1/2026", u"1/2", u"1/2/2026/3", u"25:00",
          u"13:00 PM", u"1/2/2026 3:60", u"45000", u"1//2/2026", u"Jann 2 2026", u"1/2/99999", u"1/2/2026 x"}) {
        OwnedVariant source(Str(garbage));
        OwnedVariant target(EMPTY);
        EXPECT_EQ(VariantChangeType(&target.value, &source.value, 0, VT_DATE), DISP_E_TYPEMISMATCH)
            << TextToUtf8(garbage);
    }
    // Texts far longer than any date are refused without being held piece by piece.
    for (const Text& huge : {Text(10'000'000, u'/'), Text(10'000'000, u'a'), Text(5'000'000, u'1') + u"/"}) {
        OwnedVariant source(Str(huge));
        OwnedVariant target(EMPTY);
        EXPECT_EQ(VariantChangeType(&target.value, &source.value, 0, VT_DATE), DISP_E_TYPEMISMATCH) << huge.size();
    }
}

TEST(VariantChangeType, DatesAreTheirNumbers)
{
    RunConversions({
        {Real(VT_DATE, 45000.75), VT_R8, S_OK, Real(VT_R8, 45000.75)},
        {Real(VT_R8, 45000.75), VT_DATE, S_OK, Real(VT_DATE, 45000.75)},
        {Int(VT_I4, -1), VT_DATE, S_OK, Real(VT_DATE, -1)},
        {Real(VT_DATE, 45000.5), VT_I4, S_OK, Int(VT_I4, 45000)},
        {Real(VT_R8, 3e6), VT_DATE, DISP_E_OVERFLOW, {}},
        {Real(VT_R8, -657435), VT_DATE, DISP_E_OVERFLOW, {}},
        {Real(VT_DATE, 0), VT_BOOL, S_OK, Bool(false)},
        {Real(VT_DATE, 0.25), VT_BOOL, S_OK, Bool(true)},
    });
}

TEST(VariantChangeType, BooleansBothWays)
{
    RunConversions({
        {Bool(true), VT_I2, S_OK, Int(VT_I2, -1)},
        {Bool(true), VT_I4, S_OK, Int(VT_I4, -1)},
        {Bool(true), VT_I8, S_OK, Int(VT_I8, -1)},
        {Bool(true), VT_R8, S_OK, Real(VT_R8, -1)},
        {Bool(true), VT_DATE, S_OK, Real(VT_DATE, -1)},
        {Bool(true), VT_UI1, DISP_E_OVERFLOW, {}},
        {Bool(true), VT_UINT, DISP_E_OVERFLOW, {}},
        {Bool(true), VT_UI8, DISP_E_OVERFLOW, {}},
        {Bool(false), VT_UI1, S_OK, Int(VT_UI1, 0)},
        {Bool(true), VT_BSTR, S_OK, Str(u"-1")},
        {Bool(false), VT_BSTR, S_OK, Str(u"0")},
        {Bool(true), VT_BSTR, S_OK, Str(u"True"), VARIANT_LOCALBOOL},
        {Bool(false), VT_BSTR, S_OK, Str(u"False"), VARIANT_LOCALBOOL},
        {Bool(true), VT_BSTR, S_OK, Str(u"True"), VARIANT_ALPHABOOL},
        {Str(u"true"), VT_BOOL, S_OK, Bool(true), VARIANT_LOCALBOOL},
        {Str(u" FALSE "), VT_BOOL, S_OK, Bool(false), VARIANT_ALPHABOOL},
        {Str(u"True"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        {Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}, VARIANT_LOCALBOOL},
        {Str(u""), VT_BOOL, DISP_E_TYPEMISMATCH, {}, VARIANT_LOCALBOOL},
        {Str(u"0"), VT_BOOL, S_OK, Bool(false)},
        {Str(u"-1"), VT_BOOL, S_OK, Bool(true), VARIANT_LOCALBOOL},
        {Str(u"2.5"), VT_BOOL, S_OK, Bool(true)},
        {Int(VT_I4, 5), VT_BOOL, S_OK, Bool(true)},
        {Int(VT_UI8, -1), VT_BOOL, S_OK, Bool(true)},
        {Real(VT_R8, 0.25), VT_BOOL, S_OK, Bool(true)},
        {Real(VT_R8, 0), VT_BOOL, S_OK, Bool(false)},
        {EMPTY, VT_BOOL, S_OK, Bool(false)},
    });
}

TEST(VariantChangeType, EmptyNullAndErrorValues)
{
    const Value missing = Int(VT_ERROR, DISP_E_PARAMNOTFOUND);
    RunConversions({
        {EMPTY, VT_I4, S_OK, Int(VT_I4, 0)},
        {EMPTY, VT_UI8, S_OK, U8(0)},
        {EMPTY, VT_R8, S_OK, Real(VT_R8, 0)},
        {EMPTY, VT_DATE, S_OK, Real(VT_DATE, 0)},
        {EMPTY, VT_BSTR, S_OK, Str(u"")},
        {EMPTY, VT_NULL, S_OK, NULL_VALUE},
        {NULL_VALUE, VT_NULL, S_OK, NULL_VALUE},
        {NULL_VALUE, VT_EMPTY, S_OK, EMPTY},
        {NULL_VALUE, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {NULL_VALUE, VT_BSTR, DISP_E_TYPEMISMATCH, {}},
        {NULL_VALUE, VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        {Int(VT_I4, 1), VT_NULL, DISP_E_TYPEMISMATCH, {}},
        {Int(VT_I4, 1), VT_EMPTY, S_OK, EMPTY},
        {Str(u"x"), VT_EMPTY, S_OK, EMPTY},
        {missing, VT_ERROR, S_OK, missing},
        {missing, VT_EMPTY, S_OK, EMPTY},
        {missing, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {missing, VT_BSTR, DISP_E_TYPEMISMATCH, {}},
        {Int(VT_I4, 5), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
        {Int(VT_I4, 5), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
        {Str(u"x"), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
        {Str(u"same"), VT_BSTR, S_OK, Str(u"same")},
    });
}

TEST(VariantChangeType, RejectsTypesItDoesNotKnow)
{
    RunConversions({
        {Int(VT_I4, 1), VT_CY, DISP_E_BADVARTYPE, {}},
        {Int(VT_I4, 1), VT_DECIMAL, DISP_E_BADVARTYPE, {}},
        {Int(VT_I4, 1), VT_VARIANT, DISP_E_BADVARTYPE, {}},
        {Int(VT_I4, 1), VT_ARRAY | VT_I4, DISP_E_BADVARTYPE, {}},
        {Int(VT_I4, 1), VT_BYREF | VT_I4, DISP_E_BADVARTYPE, {}},
        {Int(0x7F, 1), VT_I4, DISP_E_BADVARTYPE, {}},
    });
    VARIANT variant{};
    EXPECT_EQ(VariantChangeType(nullptr, &variant, 0, VT_I4), E_INVALIDARG);
    EXPECT_EQ(VariantChangeType(&variant, nullptr, 0, VT_I4), E_INVALIDARG);
}

}  // namespace
