// platform/window — the windows every toolkit backend shares: their handles, their properties,
// and the ActiveX control host.
//
// Contract: handles come only from CreateSystemWindow (never 0, never reused within a process, and
// below 2^31 so they fit a control number; once they run out it gives 0). Backends make one for
// every control and top-level window they show and destroy it with the control. DestroyWindow
// destroys the window's children first; a destroyed window loses its properties and lets go of
// the control hosted in it. Property names are compared without regard to case (unit by unit, as
// LowerText maps them); a name below 0x10000 is an atom, which only equals the same atom. GUI
// thread only, like the windows themselves.
#pragma once

#include <cstdint>

#include "platform/com/interfaces.h"

// A window's handle; 0 is no window.
using HWND = std::uintptr_t;
using HANDLE = void*;
using ATOM = std::uint16_t;
using PROPENUMPROCEXW = BOOL (*)(HWND window, LPWSTR name, HANDLE data, ULONG_PTR parameter);

// The name under which an atom stands in for a property name.
inline LPCWSTR MAKEINTATOM(ATOM atom)
{
    return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(atom));
}
inline bool IS_INTATOM(LPCWSTR name)
{
    return reinterpret_cast<std::uintptr_t>(name) < 0x10000;
}

// A new window, a child of `parent` (0 for a top-level one); 0 when the parent is not a window.
HWND CreateSystemWindow(HWND parent);
BOOL IsWindow(HWND window);
// FALSE when it is not a window.
BOOL DestroyWindow(HWND window);
HWND GetParent(HWND window);

// FALSE for a window that does not exist or a null name. Replaces the data of an existing
// property of that name.
BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data);
// The data, or null when there is no such property.
HANDLE GetPropW(HWND window, LPCWSTR name);
// Removes the property and returns its data; null when there was none.
HANDLE RemovePropW(HWND window, LPCWSTR name);
// Calls `callback` for each property of the window (in the order they were first set), over a
// snapshot taken before the first call, so the callback may remove properties; an atom is passed
// as its MAKEINTATOM name, a string under the spelling it was first set with. Stops when the
// callback returns FALSE. Returns the last value the callback returned, -1 when there were none
// (also for a window that does not exist or a null callback).
int EnumPropsExW(HWND window, PROPENUMPROCEXW callback, ULONG_PTR parameter);

// The control host. AtlAxWinInit readies it for the process (TRUE; idempotent).
BOOL AtlAxWinInit();
// Creates the control named by a ProgID or a braced CLSID and hosts it in `window` (which must be
// a window; any control hosted there before is let go). The control gets a new host object as its
// site (IObjectWithSite) when it takes one, and, when it has IPersistStreamInit, InitNew without a
// stream or Load(stream) with one. `container`, when given, receives the host's IUnknown.
// E_INVALIDARG for a null or empty name or a window that does not exist; otherwise a failure is
// the code of the step that failed (name look-up, class object, creation, initialisation), and
// the window keeps what it hosted before.
HRESULT AtlAxCreateControl(LPCOLESTR name, HWND window, IStream* stream, IUnknown** container);
// The control hosted in `window`, with one reference added for the caller; E_FAIL when the window
// hosts none, E_POINTER without a place for the answer.
HRESULT AtlAxGetControl(HWND window, IUnknown** control);
// The host object of `window` (it answers IAxWinAmbientDispatch); E_FAIL when there is none (a
// control a backend registered has none), E_POINTER without a place for the answer.
HRESULT AtlAxGetHost(HWND window, IUnknown** host);

// The host's ambient properties, reached through IDispatch: UserMode (VT_BOOL, TRUE at first;
// FALSE while the host is in design mode).
constexpr IID IID_IAxWinAmbientDispatch = {0xB6EA2051, 0x048A, 0x11D1, {0x82, 0xB9, 0x00, 0xC0, 0x4F, 0xB9, 0x94, 0x2E}};
constexpr DISPID DISPID_AMBIENT_USERMODE = -709;

// A backend hosting a control it made itself (the browser) puts it under its window (one
// reference added), in place of any control there before; a null control or a window that does
// not exist registers nothing.
void RegisterHostedControl(HWND window, IUnknown* control);
// Lets go of the control hosted in `window`, if any (a control the host made loses its site).
void UnregisterHostedControl(HWND window);
