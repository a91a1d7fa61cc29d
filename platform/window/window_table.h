// Private to platform/window: the table of live windows that the handle, property and control
// host functions share.
//
// One lock guards the table. Nothing that can call into a COM object (a Release, SetSite) runs
// while it is held: such calls may come back into these functions. What a window hosts is
// therefore moved out of the table under the lock and let go of after it.
#pragma once

#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/com/interface_ref.h"
#include "platform/text/text.h"
#include "platform/window/window.h"

// The control a window hosts and, when the control host made it, the host object that is the
// control's site. Letting go (destruction, or assigning another over it) takes the site away from
// the control and releases both, so it must happen outside the table's lock.
class Hosting {
public:
    Hosting() = default;
    Hosting(InterfaceRef<IUnknown> control, InterfaceRef<IUnknown> host);
    Hosting(Hosting&& other) noexcept = default;
    Hosting& operator=(Hosting&& other) noexcept;
    ~Hosting() { LetGo(); }

    IUnknown* Control() const { return control_.Get(); }
    IUnknown* Host() const { return host_.Get(); }

private:
    void LetGo();

    InterfaceRef<IUnknown> control_;
    InterfaceRef<IUnknown> host_;
};

// A property name: an atom, or a string kept as given (for enumeration) and lower-cased (for
// look-ups).
struct PropertyName {
    std::variant<ATOM, Text> key;  // the atom, or the lower-cased string
    Text given;                    // empty for an atom
};

struct WindowProperty {
    PropertyName name;
    HANDLE data;
};

struct WindowRecord {
    HWND parent = 0;
    std::vector<HWND> children;
    std::vector<WindowProperty> properties;  // in the order they were first set
    Hosting hosting;
};

struct WindowTable {
    std::mutex mutex;
    std::unordered_map<HWND, WindowRecord> windows;
    HWND lastHandle = 0;

    // The record of a live window; null for any other handle. The caller holds the lock.
    WindowRecord* Find(HWND window);
};

// The process's table. It is never destroyed, so that nothing is let go of while the process
// ends and windows may still be destroyed by other objects' destructors then.
WindowTable& Windows();

// Puts `hosting` in `window` in place of what was hosted there, which is let go of; false (and
// `hosting` let go of) when the window does not exist.
bool HostInWindow(HWND window, Hosting hosting);
