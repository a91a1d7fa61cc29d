// An AutomationObject is the program's handle on one COM object driven through IDispatch: a
// plain record pointing at the one shared table of twenty operations. Each record has exactly one
// owner, who ends it with Release; every operation records its outcome as the calling thread's
// last automation error.
#pragma once

#include <cstdint>

#include "automation/command_statement.h"
#include "platform/com/interfaces.h"
#include "platform/window/window.h"

struct AutomationObjectOps;
struct ObjectEnumeration;
struct EventSink;

struct AutomationObject {
    const AutomationObjectOps* operationsTable;
    IDispatch* dispatch;      // one reference
    std::int32_t hostWindow;  // a host window the object owns and destroys on release; 0 none
    HWND containerWindow;     // the window hosting the object as an ActiveX control; 0 none
    EventSink* eventSink;     // not counted; the sink clears it when it goes
};

// A handler of events; its real signature depends on its return type (see the event sinks).
using EventHandler = void (*)();

struct AutomationObjectOps {
    HRESULT (*CallMethod)(AutomationObject* object, TextView command, CommandStatement* statement);
    int (*Release)(AutomationObject* object);
    ObjectEnumeration* (*OpenEnumeration)(AutomationObject* object, TextView command, CommandStatement* statement);
    IDispatch* (*GetDispatch)(AutomationObject* object);
    std::intptr_t (*GetHostWindow)(AutomationObject* object, bool wantControlNumber);
    HRESULT (*SetDesignMode)(AutomationObject* object, bool designMode);
    std::int32_t (*ReadDate)(AutomationObject* object, TextView command, CommandStatement* statement);
    std::int64_t (*ReadInteger)(AutomationObject* object, TextView command, CommandStatement* statement);
    // A new AutomationObject for VT_DISPATCH; the raw IUnknown for any other object type.
    void* (*ReadObject)(AutomationObject* object, TextView command, CommandStatement* statement, VARTYPE objectType);
    double (*ReadReal)(AutomationObject* object, TextView command, CommandStatement* statement);
    Text (*ReadString)(AutomationObject* object, TextView command, CommandStatement* statement);
    // A new VARIANT from CoTaskMemAlloc; the caller clears it and frees it with CoTaskMemFree.
    VARIANT* (*ReadVariant)(AutomationObject* object, TextView command, CommandStatement* statement);
    HRESULT (*WriteProperty)(AutomationObject* object, TextView command, CommandStatement* statement);
    HRESULT (*WritePropertyRef)(AutomationObject* object, TextView command, CommandStatement* statement);
    HRESULT(*AttachEventHandler)
    (AutomationObject* object, TextView eventName, EventHandler handler, std::int32_t returnType,
     const IID* connectionIid);
    std::int64_t (*EventArgInteger)(AutomationObject* object, std::int32_t index);
    IUnknown* (*EventArgObject)(AutomationObject* object, std::int32_t index, VARTYPE objectType);
    double (*EventArgReal)(AutomationObject* object, std::int32_t index);
    Text (*EventArgString)(AutomationObject* object, std::int32_t index);
    VARTYPE (*EventArgByRef)(AutomationObject* object, std::int32_t index, void** referenced, VARIANT** variant);
};

extern const AutomationObjectOps AUTOMATION_OBJECT_OPS;

// One call per operation, the optional arguments defaulted: AutomationReadString(object, u"Name")
// rather than spelling out the table.
inline HRESULT AutomationCallMethod(AutomationObject* object, TextView command, CommandStatement* statement = nullptr)
{
    return object->operationsTable->CallMethod(object, command, statement);
}
inline int AutomationRelease(AutomationObject* object)
{
    return object->operationsTable->Release(object);
}
inline ObjectEnumeration* AutomationOpenEnumeration(AutomationObject* object, TextView command = {},
                                                    CommandStatement* statement = nullptr)
{
    return object->operationsTable->OpenEnumeration(object, command, statement);
}
inline IDispatch* AutomationGetDispatch(AutomationObject* object)
{
    return object->operationsTable->GetDispatch(object);
}
inline std::intptr_t AutomationGetHostWindow(AutomationObject* object, bool wantControlNumber)
{
    return object->operationsTable->GetHostWindow(object, wantControlNumber);
}
inline HRESULT AutomationSetDesignMode(AutomationObject* object, bool designMode)
{
    return object->operationsTable->SetDesignMode(object, designMode);
}
inline std::int32_t AutomationReadDate(AutomationObject* object, TextView command,
                                       CommandStatement* statement = nullptr)
{
    return object->operationsTable->ReadDate(object, command, statement);
}
inline std::int64_t AutomationReadInteger(AutomationObject* object, TextView command,
                                          CommandStatement* statement = nullptr)
{
    return object->operationsTable->ReadInteger(object, command, statement);
}
// The object type comes before the statement here, as nearly every caller wants VT_DISPATCH.
inline void* AutomationReadObject(AutomationObject* object, TextView command, VARTYPE objectType = VT_DISPATCH,
                                  CommandStatement* statement = nullptr)
{
    return object->operationsTable->ReadObject(object, command, statement, objectType);
}
inline double AutomationReadReal(AutomationObject* object, TextView command, CommandStatement* statement = nullptr)
{
    return object->operationsTable->ReadReal(object, command, statement);
}
inline Text AutomationReadString(AutomationObject* object, TextView command, CommandStatement* statement = nullptr)
{
    return object->operationsTable->ReadString(object, command, statement);
}
inline VARIANT* AutomationReadVariant(AutomationObject* object, TextView command, CommandStatement* statement = nullptr)
{
    return object->operationsTable->ReadVariant(object, command, statement);
}
inline HRESULT AutomationWriteProperty(AutomationObject* object, TextView command,
                                       CommandStatement* statement = nullptr)
{
    return object->operationsTable->WriteProperty(object, command, statement);
}
inline HRESULT AutomationWritePropertyRef(AutomationObject* object, TextView command,
                                          CommandStatement* statement = nullptr)
{
    return object->operationsTable->WritePropertyRef(object, command, statement);
}
inline HRESULT AutomationAttachEventHandler(AutomationObject* object, TextView eventName, EventHandler handler,
                                            std::int32_t returnType, const IID* connectionIid = nullptr)
{
    return object->operationsTable->AttachEventHandler(object, eventName, handler, returnType, connectionIid);
}
inline std::int64_t AutomationEventArgInteger(AutomationObject* object, std::int32_t index)
{
    return object->operationsTable->EventArgInteger(object, index);
}
inline IUnknown* AutomationEventArgObject(AutomationObject* object, std::int32_t index,
                                          VARTYPE objectType = VT_DISPATCH)
{
    return object->operationsTable->EventArgObject(object, index, objectType);
}
inline double AutomationEventArgReal(AutomationObject* object, std::int32_t index)
{
    return object->operationsTable->EventArgReal(object, index);
}
inline Text AutomationEventArgString(AutomationObject* object, std::int32_t index)
{
    return object->operationsTable->EventArgString(object, index);
}
inline VARTYPE AutomationEventArgByRef(AutomationObject* object, std::int32_t index, void** referenced,
                                       VARIANT** variant = nullptr)
{
    return object->operationsTable->EventArgByRef(object, index, referenced, variant);
}

// A new record for `dispatch`, taking over the caller's reference; null when it cannot be made.
AutomationObject* NewAutomationObject(IDispatch* dispatch);
// Records made and not yet released in the process.
std::int64_t LiveObjectCount();

// Creates the object named by a ProgID or a braced CLSID; hosted as an ActiveX control when a
// container window is given. Null when it cannot be made; the last error says why.
AutomationObject* CreateAutomationObject(TextView classText, HWND containerWindow, bool initialiseCom);

// Creates the object as a control hosted in a host window of its own, made inside `parentWindow`
// (0: a top-level one); the host window is the object's hostWindow and containerWindow, and goes
// with the object. E_INVALIDARG when the parent is not a window.
AutomationObject* CreateHostedAutomationObject(TextView classText, HWND parentWindow, bool initialiseCom);

// A new record for an interface the caller already has, when it answers IDispatch; the caller
// keeps its own reference. Null when it cannot be made; the last error says why.
AutomationObject* WrapObject(IUnknown* unknown);

// Carries out a command against the object: walks its member path and invokes the last member
// with `flags`, converting the result to `resultType` (0: as it comes).
HRESULT InvokeCommand(AutomationObject* object, WORD flags, VARTYPE resultType, VARIANT* result, TextView command,
                      CommandStatement* statement);
HRESULT InvokeMember(AutomationObject* object, WORD flags, VARIANT* result, IDispatch* current, std::int32_t component,
                     CommandStatement* statement);
