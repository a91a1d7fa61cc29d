#include "platform/com/interfaces.h"
#include "platform/com/variant_value.h"

namespace {

// An object whose default value is again an object is followed this many times at most, so that
// two objects that name each other cannot recurse without end.
constexpr int MAX_DEFAULT_VALUE_DEPTH = 8;

HRESULT ChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type, int depth);

bool IsObjectType(VARTYPE type)
{
    return type == VT_DISPATCH || type == VT_UNKNOWN;
}

bool IsConversionTarget(VARTYPE type)
{
    return type != VT_VARIANT && (type & ~VT_TYPEMASK) == 0 && IsKnownVariantType(type);
}

CanonicalValue Canonicalize(const VARIANT& value)
{
    if (FindIntegerType(value.vt) != nullptr) return ReadInteger(value);
    CanonicalValue canonical;
    switch (value.vt) {
        case VT_NULL:
            canonical.kind = ValueKind::Null;
            break;
        case VT_R4:
            canonical.kind = ValueKind::Real;
            canonical.realValue = value.fltVal;
            canonical.realDigits = 7;
            break;
        case VT_R8:
        case VT_DATE:
            canonical.kind = value.vt == VT_DATE ? ValueKind::Date : ValueKind::Real;
            canonical.realValue = value.dblVal;
            break;
        case VT_BSTR:
            canonical.kind = ValueKind::Text;
            canonical.text = TextView(value.bstrVal == nullptr ? u"" : value.bstrVal, SysStringLen(value.bstrVal));
            break;
        case VT_BOOL:
            canonical.kind = ValueKind::Bool;
            canonical.signedValue = value.boolVal;
            break;
        case VT_ERROR:
            canonical.kind = ValueKind::Error;
            canonical.errorCode = value.scode;
            break;
        default:
            break;  // VT_EMPTY
    }
    return canonical;
}

HRESULT BuildTarget(const CanonicalValue& value, USHORT flags, VARTYPE type, VARIANT* target)
{
    if (type == VT_NULL) {
        if (value.kind != ValueKind::Empty) return DISP_E_TYPEMISMATCH;
        target->vt = VT_NULL;
        return S_OK;
    }
    if (value.kind == ValueKind::Null || value.kind == ValueKind::Error || type == VT_ERROR) return DISP_E_TYPEMISMATCH;
    switch (type) {
        case VT_R4:
        case VT_R8:
        case VT_DATE:
            return BuildReal(value, type, target);
        case VT_BSTR:
            return BuildText(value, flags, target);
        case VT_BOOL:
            return BuildBool(value, flags, target);
        default:
            return BuildInteger(value, type, target);
    }
}

// An object reference of the other kind: IDispatch from IUnknown and back, through QueryInterface.
HRESULT BuildObject(const VARIANT& value, VARTYPE type, VARIANT* target)
{
    target->vt = type;
    target->punkVal = nullptr;
    if (value.vt == VT_EMPTY) return S_OK;
    if (!IsObjectType(value.vt)) {
        target->vt = VT_EMPTY;
        return DISP_E_TYPEMISMATCH;
    }
    IUnknown* object = value.vt == VT_DISPATCH ? value.pdispVal : value.punkVal;
    if (object == nullptr) return S_OK;

    void* wanted = nullptr;
    const HRESULT found = object->QueryInterface(type == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &wanted);
    if (FAILED(found) || wanted == nullptr) {
        target->vt = VT_EMPTY;
        return found == E_NOINTERFACE || SUCCEEDED(found) ? DISP_E_TYPEMISMATCH : found;
    }
    if (type == VT_DISPATCH)
        target->pdispVal = static_cast<IDispatch*>(wanted);
    else
        target->punkVal = static_cast<IUnknown*>(wanted);
    return S_OK;
}

// The object's default member, read as a property, and then converted like any other value.
HRESULT BuildFromDefaultValue(const VARIANT& value, USHORT flags, VARTYPE type, int depth, VARIANT* target)
{
    if ((flags & VARIANT_NOVALUEPROP) != 0 || depth >= MAX_DEFAULT_VALUE_DEPTH) return DISP_E_TYPEMISMATCH;

    OwnedVariant dispatch;
    const HRESULT reached = BuildObject(value, VT_DISPATCH, &dispatch.value);
    if (FAILED(reached)) return reached;
    if (dispatch.value.pdispVal == nullptr) return DISP_E_TYPEMISMATCH;

    DISPPARAMS noArguments{nullptr, nullptr, 0, 0};
    OwnedVariant defaultValue;
    const HRESULT invoked =
        dispatch.value.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &noArguments,
                                        &defaultValue.value, nullptr, nullptr);
    if (FAILED(invoked)) return invoked;
    // A value of the wanted type is handed over as it is rather than copied and then freed.
    if (defaultValue.value.vt == type) return ReplaceVariant(target, &defaultValue.value);
    return ChangeType(target, &defaultValue.value, flags, type, depth + 1);
}

HRESULT Convert(const VARIANT& value, USHORT flags, VARTYPE type, int depth, VARIANT* target)
{
    if (type == VT_EMPTY) return S_OK;
    if (value.vt == type) return DuplicateVariant(value, target);
    if (IsObjectType(type)) return BuildObject(value, type, target);
    if (IsObjectType(value.vt)) return BuildFromDefaultValue(value, flags, type, depth, target);
    return BuildTarget(Canonicalize(value), flags, type, target);
}

HRESULT ChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type, int depth)
{
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    if (!IsKnownVariantType(source->vt) || !IsConversionTarget(type)) return DISP_E_BADVARTYPE;

    VARIANT value;
    const HRESULT dereferenced = DereferenceVariant(*source, &value);
    if (FAILED(dereferenced)) return dereferenced;

    // Built aside, so that a failure leaves the destination as it was and an in-place conversion
    // reads its source to the end before the source is cleared.
    OwnedVariant result;
    const HRESULT converted = Convert(value, flags, type, depth, &result.value);
    if (FAILED(converted)) return converted;
    return ReplaceVariant(destination, &result.value);
}

}  // namespace

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type)
{
    return ChangeType(destination, source, flags, type, 0);
}
