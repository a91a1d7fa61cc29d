// platform/window — the windows every toolkit backend shares: their handles.
#pragma once

#include <cstdint>

// A window's handle; 0 is no window.
using HWND = std::uintptr_t;
