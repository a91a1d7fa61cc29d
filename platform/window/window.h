// platform/window — the windows every toolkit backend shares: their handles, their properties,
// and the ActiveX control host.
//
// Contract: handles come only from CreateSystemWindow (never 0, never reused within a process, and
// below 2^31 so they fit a control number). Backends make one for every control and top-level
// window they show and destroy it with the control. DestroyWindow destroys the window's children
// first; a destroyed window loses its properties and lets go of the control hosted in it.
// Property names are compared without regard to case; a name below 0x10000 is an atom, which
// only equals the same atom. GUI thread only, like the windows themselves.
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
// Calls `callback` for each property of the window, over a snapshot taken before the first call,
// so the callback may remove properties; an atom is passed as its MAKEINTATOM name. Stops when the
// callback returns FALSE. Returns the last value the callback returned, -1 when there were none.
int EnumPropsExW(HWND window, PROPENUMPROCEXW callback, ULONG_PTR parameter);

// The control host. AtlAxWinInit readies it for the process (TRUE; idempotent).
BOOL AtlAxWinInit();
// Creates the control named by a ProgID or a braced CLSID and hosts it in `window` (which must be
// a window; any control hosted there before is let go). The control gets the host as its site
// (IObjectWithSite) when it takes one, and InitNew (IPersistStreamInit) when it has it and no
// stream is given. `container`, when given, receives the host's IUnknown.
HRESULT AtlAxCreateControl(LPCOLESTR name, HWND window, IStream* stream, IUnknown** container);
// The control hosted in `window`, with one reference added for the caller; E_FAIL when the window
// hosts none, E_POINTER without a place for the answer.
HRESULT AtlAxGetControl(HWND window, IUnknown** control);
// The host object of `window` (it answers IAxWinAmbientDispatch); E_FAIL when there is none.
HRESULT AtlAxGetHost(HWND window, IUnknown** host);

// The host's ambient properties, reached through IDispatch: UserMode (VT_BOOL, TRUE at first;
// FALSE while the host is in design mode).
constexpr IID IID_IAxWinAmbientDispatch = {0xB6EA2051, 0x048A, 0x11D1, {0x82, 0xB9, 0x00, 0xC0, 0x4F, 0xB9, 0x94, 0x2E}};
constexpr DISPID DISPID_AMBIENT_USERMODE = -709;

// A backend hosting a control it made itself (the browser) puts it under its window (one
// reference added), in place of any control there before; a null control or a window that does
// not exist registers nothing.
void RegisterHostedControl(HWND window, IUnknown* control);
// Lets go of the control hosted in `window`, if any.
void UnregisterHostedControl(HWND window);
