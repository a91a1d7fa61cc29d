#include <cmath>
#include <cstdlib>
#include <new>

#include "automation/address_registry.h"
#include "automation/automation_object.h"
#include "automation/error_state.h"
#include "automation/object_operations.h"
#include "platform/com/oleauto.h"

namespace {

// Days from 1899-12-30, where automation dates start, to 1970-01-01.
constexpr double DAYS_BEFORE_1970 = 25569.0;

// Live records in the process; the error state goes when the last one does.
std::int64_t liveObjectCount = 0;

// The common frame of the command operations: invokes with a local result VARIANT (or none) and
// records the outcome. Returns the code; `result` holds the value on success.
HRESULT RunCommand(AutomationObject* object, WORD flags, VARTYPE wanted, VARIANT* result, TextView command,
                   CommandStatement* statement)
{
    if (command.empty() && statement == nullptr) return RecordResult(E_INVALIDARG);
    HRESULT hr;
    try {
        hr = InvokeCommand(object, flags, wanted, result, command, statement);
    } catch (const std::bad_alloc&) {
        // Memory that ran out anywhere under a command is that command's failure, like any other.
        hr = RecordResult(E_OUTOFMEMORY);
    }
    if (FAILED(hr) && result != nullptr) VariantClear(result);
    return hr;
}

// Reads a value of type `wanted`; the VARIANT is the caller's to clear. Records the outcome.
HRESULT Read(AutomationObject* object, VARTYPE wanted, VARIANT& result, TextView command, CommandStatement* statement)
{
    VariantInit(&result);
    return RecordInvocationResult(
        RunCommand(object, DISPATCH_METHOD | DISPATCH_PROPERTYGET, wanted, &result, command, statement));
}

HRESULT CallMethod(AutomationObject* object, TextView command, CommandStatement* statement)
{
    return RecordInvocationResult(RunCommand(object, DISPATCH_METHOD, 0, nullptr, command, statement));
}

HRESULT WriteProperty(AutomationObject* object, TextView command, CommandStatement* statement)
{
    return RecordInvocationResult(RunCommand(object, DISPATCH_PROPERTYPUT, 0, nullptr, command, statement));
}

HRESULT WritePropertyRef(AutomationObject* object, TextView command, CommandStatement* statement)
{
    return RecordInvocationResult(RunCommand(object, DISPATCH_PROPERTYPUTREF, 0, nullptr, command, statement));
}

int Release(AutomationObject* object)
{
    DetachEventSink(object);
    if (object->dispatch != nullptr) object->dispatch->Release();
    if (object->hostWindow != 0) DestroyWindow(static_cast<HWND>(object->hostWindow));
    UnregisterAddress(object);
    if (--liveObjectCount == 0) ReleaseErrorState();
    std::free(object);
    return 0;
}

IDispatch* GetDispatch(AutomationObject* object)
{
    object->dispatch->AddRef();
    RecordResult(S_OK);
    return object->dispatch;
}

std::int32_t ReadDate(AutomationObject* object, TextView command, CommandStatement* statement)
{
    VARIANT result;
    if (FAILED(Read(object, VT_DATE, result, command, statement))) return 0;
    const double seconds = std::nearbyint((result.date - DAYS_BEFORE_1970) * 86400.0);  // ties to even
    VariantClear(&result);
    return seconds >= INT32_MIN && seconds <= INT32_MAX ? static_cast<std::int32_t>(seconds) : INT32_MIN;
}

std::int64_t ReadInteger(AutomationObject* object, TextView command, CommandStatement* statement)
{
    VARIANT result;
    if (FAILED(Read(object, VT_I8, result, command, statement))) return 0;
    return result.llVal;
}

void* ReadObject(AutomationObject* object, TextView command, CommandStatement* statement, VARTYPE objectType)
{
    const VARTYPE wanted = objectType == VT_DISPATCH ? VT_DISPATCH : VT_UNKNOWN;
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = RunCommand(object, DISPATCH_METHOD | DISPATCH_PROPERTYGET, wanted, &result, command, statement);
    if (FAILED(hr)) {
        RecordInvocationResult(hr);
        return nullptr;
    }
    if (wanted == VT_UNKNOWN) {
        RecordResult(S_OK);
        return result.punkVal;  // the reference passes to the caller
    }
    if (result.pdispVal == nullptr) {
        SetAutomationError(S_FALSE, false, u"The property returned a NULL object!");
        return nullptr;
    }
    AutomationObject* made = NewAutomationObject(result.pdispVal);
    if (made == nullptr) {
        VariantClear(&result);
        RecordResult(E_OUTOFMEMORY);
        return nullptr;
    }
    RecordResult(S_OK);
    return made;
}

double ReadReal(AutomationObject* object, TextView command, CommandStatement* statement)
{
    VARIANT result;
    if (FAILED(Read(object, VT_R8, result, command, statement))) return 0.0;
    return result.dblVal;
}

Text ReadString(AutomationObject* object, TextView command, CommandStatement* statement)
{
    VARIANT result;
    if (FAILED(Read(object, VT_BSTR, result, command, statement))) return {};
    Text text = result.bstrVal != nullptr ? Text(result.bstrVal) : Text();  // up to the first NUL
    VariantClear(&result);
    return text;
}

VARIANT* ReadVariant(AutomationObject* object, TextView command, CommandStatement* statement)
{
    auto* result = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT)));
    if (result == nullptr) {
        RecordResult(E_OUTOFMEMORY);
        return nullptr;
    }
    if (FAILED(Read(object, 0, *result, command, statement))) {
        CoTaskMemFree(result);
        return nullptr;
    }
    return result;
}

}  // namespace

const AutomationObjectOps AUTOMATION_OBJECT_OPS = {
    CallMethod,         Release,         OpenEnumeration, GetDispatch,  GetHostWindow,  SetDesignMode, ReadDate,
    ReadInteger,        ReadObject,      ReadReal,        ReadString,   ReadVariant,    WriteProperty, WritePropertyRef,
    AttachEventHandler, EventArgInteger, EventArgObject,  EventArgReal, EventArgString, EventArgByRef,
};

std::int64_t LiveObjectCount()
{
    return liveObjectCount;
}

AutomationObject* NewAutomationObject(IDispatch* dispatch)
{
    auto* object = static_cast<AutomationObject*>(std::calloc(1, sizeof(AutomationObject)));
    if (object == nullptr) return nullptr;
    object->operationsTable = &AUTOMATION_OBJECT_OPS;
    object->dispatch = dispatch;
    RegisterAddress(object, AddressKind::AutomationObject);
    ++liveObjectCount;
    return object;
}
