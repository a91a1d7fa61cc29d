// The addresses a command text may name. Arguments written "byref", "as object", "as idispatch",
// "as autoxobject", "as iunknown" and "as variant" carry an address as a number; the parser calls
// through none that the program has not registered here beforehand, with the kind (and for a
// variable, the type) it is used as. Live AutomationObject records register themselves.
#pragma once

#include <cstdint>

#include "platform/com/types.h"

// EventHandler: a handler function that an event sink may call when a window property names it.
enum class AddressKind { AutomationObject, Dispatch, Unknown, Variant, Variable, EventHandler };

// `variableType` is the VARTYPE of a Variable's value (VT_I4 for a LONG, ...); unused otherwise.
void RegisterAddress(const void* address, AddressKind kind, VARTYPE variableType = VT_EMPTY);
void UnregisterAddress(const void* address);
// The registered address `number` names, or null when it names none of that kind (and type).
void* RegisteredAddress(std::int64_t number, AddressKind kind, VARTYPE variableType = VT_EMPTY);
