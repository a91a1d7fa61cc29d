// Where the handlers of single named events live: two properties of the owner's container window
// per event, the handler under the event's name + "_Autox" and its return type under the name +
// "_RETURN_Autox". Names match without regard to case, as window property names do.
#pragma once

#include "automation/automation_object.h"

struct HandlerProperty {
    EventHandler handler;  // null when none is stored
    std::int32_t returnType;
};

HandlerProperty FindHandlerProperty(HWND window, TextView eventName);
// Stores both properties (the handler is registered as one a sink may call); false when the
// window cannot take them.
bool SetHandlerProperties(HWND window, TextView eventName, EventHandler handler, std::int32_t returnType);
void RemoveHandlerProperties(HWND window, TextView eventName);
// Every handler property's name ends so.
bool IsHandlerPropertyName(const WCHAR* name);
