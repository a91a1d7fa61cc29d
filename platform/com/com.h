// platform/com — certledger's own COM / OLE Automation runtime.
//
// Contract: the types, codes and interfaces of OLE Automation with their documented semantics
// (types.h, interfaces.h), and those of the embedded browser (browser_interfaces.h); BSTRs, task
// memory and VARIANTs with their conversions under the en-US locale (oleauto.h); a per-thread class
// registry where in-process servers register their factories under a ProgID and a CLSID
// (registry.h); a member table from which a server gets GetIDsOfNames, Invoke and its type
// information (dispatch_table.h); the system texts of Win32 error numbers (system_messages.h);
// per-thread storage slots (thread_storage.h); a base for objects reached through their interface
// tables alone (interface_object.h) and an owning holder of one interface reference
// (interface_ref.h); the connection points through which a server raises events
// (connection_points.h) and the IEnumVARIANT a collection hands out (variant_enumerator.h); the
// ProgID of the spreadsheet server, shared by the server and its clients (spreadsheet_progid.h).
#pragma once

#include "platform/com/browser_interfaces.h"
#include "platform/com/connection_points.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/interface_object.h"
#include "platform/com/interface_ref.h"
#include "platform/com/interfaces.h"
#include "platform/com/oleauto.h"
#include "platform/com/registry.h"
#include "platform/com/spreadsheet_progid.h"
#include "platform/com/system_messages.h"
#include "platform/com/thread_storage.h"
#include "platform/com/types.h"
#include "platform/com/variant_enumerator.h"
