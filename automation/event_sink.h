// Receiving the events of an automation object: an EventSink is connected to the object's
// connection point and turns each event into a call of the program's handlers. One handler may
// catch every event of the object; handlers of single named events are kept as properties of the
// object's container window, under the event's name + "_Autox" (the handler) and + "_RETURN_Autox"
// (its return type), so they exist only for objects hosted as controls. While a handler runs, the
// owner's EventArg operations read the event's parameters.
#pragma once

#include "automation/automation_object.h"

// What a handler returns to the event source, and so how it is called.
enum EventReturnType : std::int32_t {
    RETURN_NONE = 0,
    RETURN_INTEGER = 1,
    RETURN_REAL = 2,
    RETURN_STRING = 3,
    RETURN_VARIANT = 4,
};

// The real signatures behind EventHandler, by return type. `result` is null when the source
// wants no result.
using EventHandlerNone = void (*)(AutomationObject* owner, TextView eventName, std::int32_t parameterCount);
using EventHandlerInteger = std::int64_t (*)(AutomationObject* owner, TextView eventName, std::int32_t parameterCount);
using EventHandlerReal = double (*)(AutomationObject* owner, TextView eventName, std::int32_t parameterCount);
using EventHandlerString = Text (*)(AutomationObject* owner, TextView eventName, std::int32_t parameterCount);
using EventHandlerVariant = void (*)(AutomationObject* owner, TextView eventName, std::int32_t parameterCount,
                                     VARIANT* result);

// The sink is an IDispatch; its table of operations is the interface's.
struct EventSink final : IDispatch {
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale, DISPID* dispids) override;
    HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;

    ULONG refCount = 1;
    DWORD cookie = 0;
    IID connectionIid{};
    ITypeInfo* typeInfo = nullptr;  // of the outgoing interface; one reference
    EventHandler catchAllHandler = nullptr;
    std::int32_t catchAllReturnType = RETURN_NONE;
    DISPPARAMS* currentParams = nullptr;  // the event being dispatched; null outside one
    AutomationObject* owner = nullptr;    // not counted; cleared when the owner goes first
};

// The operations of AutomationObjectOps that deal with events.
HRESULT AttachEventHandler(AutomationObject* object, TextView eventName, EventHandler handler, std::int32_t returnType,
                           const IID* connectionIid);
// Lets go of the object's sink when the object goes: the connection is undone and the sink no
// longer knows the object, however long the source keeps it.
void DetachEventSink(AutomationObject* object);
std::int64_t EventArgInteger(AutomationObject* object, std::int32_t index);
IUnknown* EventArgObject(AutomationObject* object, std::int32_t index, VARTYPE objectType);
double EventArgReal(AutomationObject* object, std::int32_t index);
Text EventArgString(AutomationObject* object, std::int32_t index);
VARTYPE EventArgByRef(AutomationObject* object, std::int32_t index, void** referenced, VARIANT** variant);

// The EnumPropsExW callback that removes every handler property of a window.
BOOL RemoveHandlerProperty(HWND window, LPWSTR name, HANDLE data, ULONG_PTR parameter);
