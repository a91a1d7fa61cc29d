#include <cfloat>
#include <cmath>

#include "platform/com/variant_value.h"

namespace {

constexpr IntegerType INTEGER_TYPES[] = {
    {VT_I1, 1, true},   {VT_UI1, 1, false}, {VT_I2, 2, true},    {VT_UI2, 2, false}, {VT_I4, 4, true},
    {VT_UI4, 4, false}, {VT_INT, 4, true},  {VT_UINT, 4, false}, {VT_I8, 8, true},   {VT_UI8, 8, false},
};

// An integer as sign and magnitude, so that every signed and unsigned 64-bit value fits.
struct WideInteger {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

WideInteger FromSigned(std::int64_t value)
{
    const auto bits = static_cast<std::uint64_t>(value);
    return value < 0 ? WideInteger{true, 0 - bits} : WideInteger{false, bits};
}

HRESULT ToWideInteger(const CanonicalValue& value, WideInteger* integer)
{
    switch (value.kind) {
        case ValueKind::Empty:
            *integer = {};
            return S_OK;
        case ValueKind::Signed:
        case ValueKind::Bool:
            *integer = FromSigned(value.signedValue);
            return S_OK;
        case ValueKind::Unsigned:
            *integer = {false, value.unsignedValue};
            return S_OK;
        case ValueKind::Real:
        case ValueKind::Date: {
            const double rounded = RoundHalfEven(value.realValue);
            constexpr double TWO_TO_63 = 9223372036854775808.0;
            if (!std::isfinite(rounded) || rounded < -TWO_TO_63 || rounded >= 2 * TWO_TO_63) return DISP_E_OVERFLOW;
            *integer = {rounded < 0, static_cast<std::uint64_t>(std::fabs(rounded))};
            return S_OK;
        }
        case ValueKind::Text: {
            CanonicalValue number;
            const HRESULT parsed = ParseNumberText(value.text, &number);
            if (FAILED(parsed)) return parsed;
            return number.beyondIntegers ? DISP_E_OVERFLOW : ToWideInteger(number, integer);
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ToDouble(const CanonicalValue& value, double* number)
{
    switch (value.kind) {
        case ValueKind::Empty:
            *number = 0;
            return S_OK;
        case ValueKind::Signed:
        case ValueKind::Bool:
            *number = static_cast<double>(value.signedValue);
            return S_OK;
        case ValueKind::Unsigned:
            *number = static_cast<double>(value.unsignedValue);
            return S_OK;
        case ValueKind::Real:
        case ValueKind::Date:
            *number = value.realValue;
            return S_OK;
        case ValueKind::Text: {
            CanonicalValue parsed;
            const HRESULT result = ParseNumberText(value.text, &parsed);
            return FAILED(result) ? result : ToDouble(parsed, number);
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

double RoundHalfEven(double value)
{
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5) return below + 1;
    if (fraction < 0.5) return below;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

const IntegerType* FindIntegerType(VARTYPE type)
{
    for (const auto& candidate : INTEGER_TYPES)
        if (candidate.type == type) return &candidate;
    return nullptr;
}

CanonicalValue ReadInteger(const VARIANT& value)
{
    const IntegerType* integerType = FindIntegerType(value.vt);
    CanonicalValue canonical;
    canonical.kind = integerType->isSigned ? ValueKind::Signed : ValueKind::Unsigned;
    switch (integerType->bytes) {
        case 1:
            canonical.signedValue = value.cVal;
            canonical.unsignedValue = value.bVal;
            break;
        case 2:
            canonical.signedValue = value.iVal;
            canonical.unsignedValue = value.uiVal;
            break;
        case 4:
            canonical.signedValue = value.lVal;
            canonical.unsignedValue = value.ulVal;
            break;
        default:
            canonical.signedValue = value.llVal;
            canonical.unsignedValue = value.ullVal;
            break;
    }
    return canonical;
}

HRESULT BuildInteger(const CanonicalValue& value, VARTYPE type, VARIANT* target)
{
    const IntegerType* integerType = FindIntegerType(type);
    if (integerType == nullptr) return DISP_E_BADVARTYPE;

    WideInteger integer;
    const HRESULT widened = ToWideInteger(value, &integer);
    if (FAILED(widened)) return widened;

    const int bits = integerType->bytes * 8;
    const std::uint64_t unsignedMax = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    const std::uint64_t positiveLimit = integerType->isSigned ? unsignedMax >> 1 : unsignedMax;
    const std::uint64_t negativeLimit = integerType->isSigned ? positiveLimit + 1 : 0;
    if (integer.magnitude > (integer.negative ? negativeLimit : positiveLimit)) return DISP_E_OVERFLOW;

    // Two's complement bits; the narrow members take the low bytes.
    const std::uint64_t stored = integer.negative ? 0 - integer.magnitude : integer.magnitude;
    target->vt = type;
    switch (integerType->bytes) {
        case 1:
            target->bVal = static_cast<BYTE>(stored);
            break;
        case 2:
            target->uiVal = static_cast<USHORT>(stored);
            break;
        case 4:
            target->ulVal = static_cast<ULONG>(stored);
            break;
        default:
            target->ullVal = stored;
            break;
    }
    return S_OK;
}

HRESULT BuildReal(const CanonicalValue& value, VARTYPE type, VARIANT* target)
{
    double number = 0;
    const HRESULT obtained = value.kind == ValueKind::Text && type == VT_DATE ? ParseDateText(value.text, &number)
                                                                              : ToDouble(value, &number);
    if (FAILED(obtained)) return obtained;

    if (type == VT_DATE) {
        if (!IsValidDate(number)) return DISP_E_OVERFLOW;
        target->date = number;
    } else if (type == VT_R4) {
        if (std::isfinite(number) && std::fabs(number) > FLT_MAX) return DISP_E_OVERFLOW;
        target->fltVal = static_cast<float>(number);
    } else {
        target->dblVal = number;
    }
    target->vt = type;
    return S_OK;
}

HRESULT BuildBool(const CanonicalValue& value, USHORT flags, VARIANT* target)
{
    bool truth = false;
    const bool wordsAllowed = (flags & (VARIANT_LOCALBOOL | VARIANT_ALPHABOOL)) != 0;
    const Text word = value.kind == ValueKind::Text ? LowerText(TrimBlanks(value.text)) : Text();
    if (wordsAllowed && (word == u"true" || word == u"false")) {
        truth = word == u"true";
    } else {
        double number = 0;
        const HRESULT obtained = ToDouble(value, &number);
        if (FAILED(obtained)) return obtained;
        truth = number != 0;
    }
    target->vt = VT_BOOL;
    target->boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
