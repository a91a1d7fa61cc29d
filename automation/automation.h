// automation — COM objects driven by short command texts.
//
// Contract: `CreateAutomationObject` makes an AutomationObject for a ProgID or CLSID; its table
// of operations calls methods, reads and writes properties by command texts such as
// "Workbooks\Open('C:\x.xlsx')" or "Cells(3,2) = 'abc'". Failures are values: every operation
// returns a code or a zero value and records its outcome, with an English message, as the
// calling thread's last automation error. Collections are walked with an ObjectEnumeration;
// events reach the program's handlers through an EventSink; an object may be hosted as a control
// in a window, where the handlers of single named events are kept. Addresses in command texts
// are honoured only when the program registered them. The runtime's umbrella comes along, as
// every client of this one (tools, tests, benchmarks) builds and reads the VARIANTs it passes.
#pragma once

#include "automation/address_registry.h"
#include "automation/automation_object.h"
#include "automation/command_statement.h"
#include "automation/error_state.h"
#include "automation/event_sink.h"
#include "automation/object_enumeration.h"
#include "platform/com/com.h"
