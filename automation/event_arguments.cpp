#include "automation/error_state.h"
#include "automation/event_sink.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/oleauto.h"

namespace {

// The parameters of the event being dispatched to the object's sink, after the checks every
// reader makes; null (with the outcome recorded) when there is none or the index is outside them.
DISPPARAMS* EventParameters(AutomationObject* object, std::int32_t index)
{
    DISPPARAMS* params = object->eventSink != nullptr ? object->eventSink->currentParams : nullptr;
    HRESULT hr = params == nullptr ? E_FAIL : S_OK;
    if (params != nullptr && (index < 1 || static_cast<UINT>(index) > params->cArgs)) hr = E_INVALIDARG;
    if (FAILED(hr)) {
        RecordResult(hr);
        return nullptr;
    }
    return params;
}

// Parameter `index` (1 = the first) coerced to `type` into `value`; records the outcome.
HRESULT ReadParameter(AutomationObject* object, std::int32_t index, VARTYPE type, VARIANT& value)
{
    VariantInit(&value);
    DISPPARAMS* params = EventParameters(object, index);
    if (params == nullptr) return E_FAIL;
    UINT argumentError = 0;
    return RecordResult(DispGetParam(params, static_cast<UINT>(index - 1), type, &value, &argumentError));
}

}  // namespace

std::int64_t EventArgInteger(AutomationObject* object, std::int32_t index)
{
    VARIANT value;
    return SUCCEEDED(ReadParameter(object, index, VT_I8, value)) ? value.llVal : 0;
}

double EventArgReal(AutomationObject* object, std::int32_t index)
{
    VARIANT value;
    return SUCCEEDED(ReadParameter(object, index, VT_R8, value)) ? value.dblVal : 0.0;
}

Text EventArgString(AutomationObject* object, std::int32_t index)
{
    VARIANT value;
    if (FAILED(ReadParameter(object, index, VT_BSTR, value))) return {};
    Text text = value.bstrVal != nullptr ? Text(value.bstrVal) : Text();  // up to the first NUL
    VariantClear(&value);
    return text;
}

IUnknown* EventArgObject(AutomationObject* object, std::int32_t index, VARTYPE objectType)
{
    VARIANT value;
    const VARTYPE wanted = objectType == VT_DISPATCH ? VT_DISPATCH : VT_UNKNOWN;
    if (FAILED(ReadParameter(object, index, wanted, value))) return nullptr;
    // The reference passes to the caller.
    return wanted == VT_DISPATCH ? static_cast<IUnknown*>(value.pdispVal) : value.punkVal;
}

VARTYPE EventArgByRef(AutomationObject* object, std::int32_t index, void** referenced, VARIANT** variant)
{
    DISPPARAMS* params = EventParameters(object, index);
    if (params == nullptr) return 0;
    VARIANT& argument = params->rgvarg[params->cArgs - static_cast<UINT>(index)];  // stored last first
    if ((argument.vt & VT_BYREF) == 0) return 0;
    if (referenced != nullptr) *referenced = argument.byref;
    if (variant != nullptr) *variant = &argument;
    return static_cast<VARTYPE>(argument.vt & ~VT_BYREF);
}
