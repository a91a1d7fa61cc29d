#include <cstring>

#include "platform/com/interfaces.h"
#include "platform/com/variant_value.h"

std::size_t ReferencedSize(VARTYPE baseType)
{
    switch (baseType) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_DATE:
            return 8;
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return sizeof(void*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

bool IsKnownVariantType(VARTYPE type)
{
    if ((type & VT_BYREF) != 0) return ReferencedSize(type & ~VT_BYREF) != 0;
    return type == VT_EMPTY || type == VT_NULL || (type != VT_VARIANT && ReferencedSize(type) != 0);
}

HRESULT DereferenceVariant(const VARIANT& source, VARIANT* value)
{
    if ((source.vt & VT_BYREF) == 0) {
        *value = source;
        return S_OK;
    }
    if (source.byref == nullptr) return E_INVALIDARG;
    const auto baseType = static_cast<VARTYPE>(source.vt & ~VT_BYREF);
    if (baseType == VT_VARIANT) {
        // A reference to a VARIANT that itself refers to a VARIANT is not a value anybody can use.
        const VARIANT& inner = *source.pvarVal;
        if (inner.vt == (VT_VARIANT | VT_BYREF) || !IsKnownVariantType(inner.vt)) return E_INVALIDARG;
        return DereferenceVariant(inner, value);
    }
    *value = VARIANT{};
    value->vt = baseType;
    std::memcpy(&value->llVal, source.byref, ReferencedSize(baseType));
    return S_OK;
}

void VariantInit(VARIANT* variant)
{
    if (variant != nullptr) variant->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* variant)
{
    if (variant == nullptr) return E_INVALIDARG;
    if (!IsKnownVariantType(variant->vt)) return DISP_E_BADVARTYPE;

    // Emptied before anything is released, so that a Release that reaches back here finds no
    // second owner.
    const VARIANT old = *variant;
    *variant = VARIANT{};
    if (old.vt == VT_BSTR) SysFreeString(old.bstrVal);
    if (old.vt == VT_DISPATCH && old.pdispVal != nullptr) old.pdispVal->Release();
    if (old.vt == VT_UNKNOWN && old.punkVal != nullptr) old.punkVal->Release();
    return S_OK;
}

HRESULT DuplicateVariant(const VARIANT& value, VARIANT* copy)
{
    *copy = value;
    if (value.vt == VT_BSTR && value.bstrVal != nullptr) {
        copy->bstrVal = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal));
        if (copy->bstrVal == nullptr) {
            copy->vt = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
    }
    if (value.vt == VT_DISPATCH && value.pdispVal != nullptr) value.pdispVal->AddRef();
    if (value.vt == VT_UNKNOWN && value.punkVal != nullptr) value.punkVal->AddRef();
    return S_OK;
}

HRESULT ReplaceVariant(VARIANT* destination, VARIANT* owned)
{
    const HRESULT cleared = VariantClear(destination);
    if (FAILED(cleared)) return cleared;
    *destination = *owned;
    *owned = VARIANT{};
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source)
{
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    if (!IsKnownVariantType(source->vt)) return DISP_E_BADVARTYPE;
    if (destination == source) return S_OK;

    OwnedVariant copy;
    const HRESULT duplicated = DuplicateVariant(*source, &copy.value);
    if (FAILED(duplicated)) return duplicated;
    return ReplaceVariant(destination, &copy.value);
}

HRESULT VariantCopyInd(VARIANT* destination, const VARIANT* source)
{
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    if (!IsKnownVariantType(source->vt)) return DISP_E_BADVARTYPE;

    VARIANT value;
    const HRESULT dereferenced = DereferenceVariant(*source, &value);
    if (FAILED(dereferenced)) return dereferenced;
    OwnedVariant copy;
    const HRESULT duplicated = DuplicateVariant(value, &copy.value);
    if (FAILED(duplicated)) return duplicated;
    return ReplaceVariant(destination, &copy.value);
}
