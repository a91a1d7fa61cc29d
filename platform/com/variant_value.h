// Private to the VARIANT functions: which types they know, and the few canonical forms a
// source is reduced to before VariantChangeType builds the target from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/oleauto.h"
#include "platform/text/text.h"

// Whether `type` (with its VT_BYREF bit, if any) is one that the VARIANT functions handle.
bool IsKnownVariantType(VARTYPE type);

// The size of the variable a VT_BYREF of `baseType` points to; 0 when there is none.
std::size_t ReferencedSize(VARTYPE baseType);

// A shallow copy of `source` with one level of VT_BYREF resolved: the value, not the pointer.
// VT_VARIANT | VT_BYREF gives the inner VARIANT's value, resolved the same way. Owns nothing.
HRESULT DereferenceVariant(const VARIANT& source, VARIANT* value);

enum class ValueKind { Empty, Null, Signed, Unsigned, Real, Date, Text, Bool, Error };

struct CanonicalValue {
    ValueKind kind = ValueKind::Empty;
    std::int64_t signedValue = 0;  // Signed; Bool holds its VARIANT_BOOL
    std::uint64_t unsignedValue = 0;
    double realValue = 0;  // Real and Date
    int realDigits = 15;   // significant digits a Real shows as text (7 for VT_R4)
    TextView text;         // Text: the source's own units
    SCODE errorCode = 0;
    bool beyondIntegers = false;  // a Real read from an integer text that no integer type holds
};

// --- numbers (variant_convert_numbers.cpp)
// The integer types: how many bytes of the value they use and whether they carry a sign.
struct IntegerType {
    VARTYPE type;
    int bytes;
    bool isSigned;
};
const IntegerType* FindIntegerType(VARTYPE type);  // null for the other types
CanonicalValue ReadInteger(const VARIANT& value);  // Signed or Unsigned
double RoundHalfEven(double value);
// The value as the integer `type` (VT_I1 ... VT_UINT) in `target`.
HRESULT BuildInteger(const CanonicalValue& value, VARTYPE type, VARIANT* target);
// The value as VT_R4, VT_R8 or VT_DATE.
HRESULT BuildReal(const CanonicalValue& value, VARTYPE type, VARIANT* target);
HRESULT BuildBool(const CanonicalValue& value, USHORT flags, VARIANT* target);

// --- texts (variant_convert_text.cpp)
// An en-US number: Signed or Unsigned when it is an integer that fits, otherwise Real.
HRESULT ParseNumberText(TextView text, CanonicalValue* number);
// %G-style with at most `significantDigits` digits: "0.1", "1E+20", "1.5E-07".
Text FormatReal(double value, int significantDigits);
HRESULT BuildText(const CanonicalValue& value, USHORT flags, VARIANT* target);

// --- dates (variant_convert_dates.cpp)
bool IsValidDate(double date);
HRESULT ParseDateText(TextView text, DATE* date);
HRESULT FormatDate(DATE date, Text* text);

// --- ownership helpers (variant.cpp)
// A deep copy of a value that is not by reference: a new BSTR, one more reference on an object.
HRESULT DuplicateVariant(const VARIANT& value, VARIANT* copy);
// Clears `destination` and moves `owned` into it; when the clearing fails, nothing moves.
HRESULT ReplaceVariant(VARIANT* destination, VARIANT* owned);

// A VARIANT that is cleared when it goes out of scope.
struct OwnedVariant {
    VARIANT value{};
    OwnedVariant() = default;
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    ~OwnedVariant() { VariantClear(&value); }
};
