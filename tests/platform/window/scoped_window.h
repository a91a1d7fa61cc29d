// A window of the test's own, destroyed with it unless the test destroyed it first.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

struct ScopedWindow {
    explicit ScopedWindow(HWND parent = 0) : handle(CreateSystemWindow(parent)) {}
    ~ScopedWindow() { DestroyWindow(handle); }
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;
    HWND handle;
};

// Property data that is a number, not a pointer to anything.
inline HANDLE Data(std::uintptr_t value)
{
    return reinterpret_cast<HANDLE>(value);
}
