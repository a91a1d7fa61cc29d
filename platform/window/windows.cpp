// The window handles: creation, the parent and child links, and destruction.
#include <algorithm>

#include "platform/window/window_table.h"

namespace {

// Handles stay below 2^31 so that every one fits a control number.
constexpr HWND LAST_HANDLE = 0x7FFFFFFF;

// `window` and all its descendants, every child before its parent. Level by level rather than
// recursively, so that however deep windows nest the stack does not grow with them.
std::vector<HWND> Subtree(const WindowTable& table, HWND window)
{
    std::vector<HWND> windows{window};
    for (std::size_t index = 0; index < windows.size(); ++index) {
        const std::vector<HWND>& children = table.windows.at(windows[index]).children;
        windows.insert(windows.end(), children.begin(), children.end());
    }
    std::reverse(windows.begin(), windows.end());
    return windows;
}

}  // namespace

WindowRecord* WindowTable::Find(HWND window)
{
    const auto found = windows.find(window);
    return found == windows.end() ? nullptr : &found->second;
}

WindowTable& Windows()
{
    static WindowTable* const table = new WindowTable();
    return *table;
}

HWND CreateSystemWindow(HWND parent)
{
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    WindowRecord* parentRecord = nullptr;
    if (parent != 0 && (parentRecord = table.Find(parent)) == nullptr) return 0;
    if (table.lastHandle == LAST_HANDLE) return 0;
    const HWND window = ++table.lastHandle;
    table.windows[window].parent = parent;
    if (parentRecord != nullptr) parentRecord->children.push_back(window);
    return window;
}

BOOL IsWindow(HWND window)
{
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    return table.Find(window) != nullptr;
}

HWND GetParent(HWND window)
{
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    const WindowRecord* record = table.Find(window);
    return record != nullptr ? record->parent : 0;
}

BOOL DestroyWindow(HWND window)
{
    std::vector<Hosting> released;  // children first, as they were collected
    {
        WindowTable& table = Windows();
        std::lock_guard lock(table.mutex);
        WindowRecord* record = table.Find(window);
        if (record == nullptr) return false;
        if (WindowRecord* parent = table.Find(record->parent)) std::erase(parent->children, window);
        const std::vector<HWND> doomed = Subtree(table, window);
        released.reserve(doomed.size());
        for (HWND gone : doomed) {
            released.push_back(std::move(table.windows.at(gone).hosting));
            table.windows.erase(gone);
        }
    }
    // Outside the lock: a control may destroy windows, or look at them, while it goes.
    for (Hosting& hosting : released) hosting = Hosting();
    return true;
}
