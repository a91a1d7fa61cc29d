#include "platform/com/dispatch_table.h"
#include "platform/com/oleauto.h"

HRESULT DispGetIDsOfNames(ITypeInfo* typeInfo, LPOLESTR* names, UINT nameCount, DISPID* dispids)
{
    if (typeInfo == nullptr) return E_INVALIDARG;
    return typeInfo->GetIDsOfNames(names, nameCount, dispids);
}

HRESULT DispGetParam(DISPPARAMS* params, UINT position, VARTYPE type, VARIANT* result, UINT* argumentError)
{
    if (params == nullptr || result == nullptr) return E_INVALIDARG;
    UINT index = params->cArgs;
    for (UINT i = 0; i < params->cNamedArgs; ++i) {
        if (params->rgdispidNamedArgs[i] == static_cast<DISPID>(position)) index = i;
    }
    if (index == params->cArgs) {
        // Positional arguments stand behind the named ones, the first parameter last.
        const UINT positionalCount = params->cArgs - params->cNamedArgs;
        if (position >= positionalCount) return DISP_E_PARAMNOTFOUND;
        index = params->cArgs - 1 - position;
    }
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = VariantCopyInd(&value, &params->rgvarg[index]);
    if (SUCCEEDED(hr)) hr = VariantChangeType(result, &value, 0, type);
    VariantClear(&value);
    if (FAILED(hr) && argumentError != nullptr) *argumentError = index;
    return hr;
}
