#include <new>

#include "automation/address_registry.h"
#include "automation/event_sink.h"
#include "automation/handler_properties.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/oleauto.h"

namespace {

// Calls `handler` as its return type demands and hands what it returns to the event source when
// the source wants a result. A return type outside the known ones calls nothing.
void CallHandler(EventHandler handler, std::int32_t returnType, AutomationObject* owner, TextView eventName,
                 std::int32_t parameterCount, VARIANT* result)
{
    switch (returnType) {
        case RETURN_NONE:
            reinterpret_cast<EventHandlerNone>(handler)(owner, eventName, parameterCount);
            break;
        case RETURN_INTEGER: {
            const std::int64_t value = reinterpret_cast<EventHandlerInteger>(handler)(owner, eventName, parameterCount);
            if (result != nullptr) {
                result->vt = VT_I8;
                result->llVal = value;
            }
            break;
        }
        case RETURN_REAL: {
            const double value = reinterpret_cast<EventHandlerReal>(handler)(owner, eventName, parameterCount);
            if (result != nullptr) {
                result->vt = VT_R8;
                result->dblVal = value;
            }
            break;
        }
        case RETURN_STRING: {
            const Text value = reinterpret_cast<EventHandlerString>(handler)(owner, eventName, parameterCount);
            if (result != nullptr) {
                result->vt = VT_BSTR;
                result->bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
            }
            break;
        }
        case RETURN_VARIANT:
            reinterpret_cast<EventHandlerVariant>(handler)(owner, eventName, parameterCount, result);
            break;
        default:
            break;
    }
}

// The named handler of `eventName` on the owner's container window. Only a function that
// AttachEventHandler stored is ever called: a property that anyone else set under the same name
// names nothing.
void CallNamedHandler(AutomationObject* owner, TextView eventName, std::int32_t parameterCount, VARIANT* result)
{
    const HandlerProperty stored = FindHandlerProperty(owner->containerWindow, eventName);
    const auto address = reinterpret_cast<std::intptr_t>(stored.handler);
    if (stored.handler == nullptr || RegisteredAddress(address, AddressKind::EventHandler) == nullptr) return;
    CallHandler(stored.handler, stored.returnType, owner, eventName, parameterCount, result);
}

}  // namespace

HRESULT EventSink::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != connectionIid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

ULONG EventSink::AddRef()
{
    return ++refCount;
}

ULONG EventSink::Release()
{
    if (--refCount != 0) return refCount;
    if (owner != nullptr) {
        if (owner->containerWindow != 0 && IsWindow(owner->containerWindow))
            EnumPropsExW(owner->containerWindow, RemoveHandlerProperty, 0);
        owner->eventSink = nullptr;
    }
    if (typeInfo != nullptr) typeInfo->Release();
    delete this;
    return 0;
}

HRESULT EventSink::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** result)
{
    if (result == nullptr) return E_POINTER;
    typeInfo->AddRef();
    *result = typeInfo;
    return S_OK;
}

HRESULT EventSink::GetIDsOfNames(REFIID, LPOLESTR* names, UINT nameCount, LCID, DISPID* dispids)
{
    return DispGetIDsOfNames(typeInfo, names, nameCount, dispids);
}

HRESULT EventSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    BSTR name = nullptr;
    UINT nameCount = 0;
    const HRESULT hr = typeInfo->GetNames(member, &name, 1, &nameCount);
    if (FAILED(hr)) return hr;
    if (name == nullptr) return E_OUTOFMEMORY;
    const Text eventName(name);  // up to the first NUL
    SysFreeString(name);

    // A handler may detach this sink or release its owner: the sink stays until the call is over,
    // and a released owner is no longer named (DetachEventSink clears it).
    AddRef();
    DISPPARAMS* const outer = currentParams;
    currentParams = params;
    const auto parameterCount = static_cast<std::int32_t>(params != nullptr ? params->cArgs : 0);
    if (owner != nullptr && catchAllHandler != nullptr) {
        VARIANT* handed = catchAllReturnType == RETURN_VARIANT ? result : nullptr;
        CallHandler(catchAllHandler, catchAllReturnType, owner, eventName, parameterCount, handed);
    }
    if (owner != nullptr && owner->containerWindow != 0) CallNamedHandler(owner, eventName, parameterCount, result);
    currentParams = outer;
    Release();
    return S_OK;
}

BOOL RemoveHandlerProperty(HWND window, LPWSTR name, HANDLE, ULONG_PTR)
{
    if (!IS_INTATOM(name) && IsHandlerPropertyName(name)) RemovePropW(window, name);
    return TRUE;  // go on with the next property
}
