// Window properties: data stored on a window under a name or an atom.
#include <algorithm>

#include "platform/window/window_table.h"

namespace {

// `name` must not be null: null is below 0x10000 and would pass for atom 0, which is why the
// callers turn it away first.
PropertyName NameOf(LPCWSTR name)
{
    // Tested before anything reads the name, since an atom is a number in a pointer's place and
    // cannot be dereferenced.
    if (IS_INTATOM(name)) return {static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name)), Text()};
    const TextView given(name);
    return {LowerText(given), Text(given)};
}

// The property called `name` (not null) on a live window; null when there is none.
WindowProperty* FindProperty(WindowRecord& record, LPCWSTR name)
{
    const PropertyName wanted = NameOf(name);
    // Keys of different kinds never compare equal, so atom 5 does not find the string "5", while
    // "Owner" and "OWNER" share one key.
    const auto found = std::find_if(record.properties.begin(), record.properties.end(),
                                    [&](const WindowProperty& property) { return property.name.key == wanted.key; });
    // Points into the record's vector, so it holds only under the table's lock and until a
    // property is added or removed.
    return found == record.properties.end() ? nullptr : &*found;
}

// The name a property is enumerated under. The callback may keep it only during its call.
LPWSTR EnumeratedName(WindowProperty& property)
{
    if (const ATOM* atom = std::get_if<ATOM>(&property.name.key)) return const_cast<LPWSTR>(MAKEINTATOM(*atom));
    return property.name.given.data();
}

}  // namespace

BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data)
{
    if (name == nullptr) return false;
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    WindowRecord* record = table.Find(window);
    if (record == nullptr) return false;
    // Only the data changes, so setting "Size" and then "SIZE" leaves one property, in its first
    // place and still enumerated as "Size".
    if (WindowProperty* property = FindProperty(*record, name))
        property->data = data;
    else
        record->properties.push_back({NameOf(name), data});
    return true;
}

HANDLE GetPropW(HWND window, LPCWSTR name)
{
    if (name == nullptr) return nullptr;
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    WindowRecord* record = table.Find(window);
    if (record == nullptr) return nullptr;
    const WindowProperty* property = FindProperty(*record, name);
    // Null is also the answer for a property whose stored data is null; the two cases look the
    // same to the caller.
    return property != nullptr ? property->data : nullptr;
}

HANDLE RemovePropW(HWND window, LPCWSTR name)
{
    if (name == nullptr) return nullptr;
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    WindowRecord* record = table.Find(window);
    if (record == nullptr) return nullptr;
    WindowProperty* property = FindProperty(*record, name);
    if (property == nullptr) return nullptr;
    // Read out before the erase, which moves later properties down and leaves `property` no longer
    // pointing at this one.
    HANDLE data = property->data;
    record->properties.erase(record->properties.begin() + (property - record->properties.data()));
    return data;
}

int EnumPropsExW(HWND window, PROPENUMPROCEXW callback, ULONG_PTR parameter)
{
    if (callback == nullptr) return -1;
    // Copied so that the lock is free during the callbacks: the mutex is not recursive, and a
    // callback calling RemovePropW would otherwise lock it twice. A property removed meanwhile is
    // still reported, with its old data.
    std::vector<WindowProperty> snapshot;
    {
        WindowTable& table = Windows();
        std::lock_guard lock(table.mutex);
        WindowRecord* record = table.Find(window);
        if (record == nullptr) return -1;
        snapshot = record->properties;
    }
    int last = -1;
    for (WindowProperty& property : snapshot) {
        last = callback(window, EnumeratedName(property), property.data, parameter);
        if (last == 0) break;  // the callback asked to stop
    }
    return last;
}
