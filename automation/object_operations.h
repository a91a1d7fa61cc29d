// The operations of AutomationObjectOps that live beside their subjects (enumerations, events,
// control hosting), for the one table that names them all.
#pragma once

#include "automation/event_sink.h"
#include "automation/object_enumeration.h"

std::intptr_t GetHostWindow(AutomationObject* object, bool wantControlNumber);
HRESULT SetDesignMode(AutomationObject* object, bool designMode);
