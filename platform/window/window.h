// platform/window — the windows every toolkit backend shares: their handles, and the controls
// hosted in them.
//
// Contract: a backend registers the COM object of a control it hosts under the control's window
// handle for as long as the control lives (the registry holds one reference); AtlAxGetControl
// hands it out as the platform's control host does. GUI thread only, like the windows themselves.
#pragma once

#include <cstdint>

#include "platform/com/interfaces.h"

// A window's handle; 0 is no window.
using HWND = std::uintptr_t;

// The control hosted in `window`, with one reference added for the caller; E_FAIL when the window
// hosts none, E_POINTER without a place for the answer.
HRESULT AtlAxGetControl(HWND window, IUnknown** control);

// Puts `control` (one reference added) under `window`, in place of any control registered there
// before; a null control or window 0 registers nothing.
void RegisterHostedControl(HWND window, IUnknown* control);
// Lets go of the control registered under `window`, if any.
void UnregisterHostedControl(HWND window);
