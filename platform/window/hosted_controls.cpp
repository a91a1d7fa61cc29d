// The registry behind AtlAxGetControl: window handle -> the control's COM object.
#include <map>
#include <mutex>

#include "platform/window/window.h"

namespace {

struct HostedControls {
    std::mutex mutex;
    std::map<HWND, IUnknown*> controls;  // each holds one reference
};

HostedControls& Registry()
{
    static HostedControls registry;
    return registry;
}

// Releasing may run the control's destructor, which must not find the registry locked.
IUnknown* Take(HostedControls& registry, HWND window)
{
    auto found = registry.controls.find(window);
    if (found == registry.controls.end()) return nullptr;
    IUnknown* control = found->second;
    registry.controls.erase(found);
    return control;
}

}  // namespace

HRESULT AtlAxGetControl(HWND window, IUnknown** control)
{
    if (control == nullptr) return E_POINTER;
    *control = nullptr;
    HostedControls& registry = Registry();
    std::lock_guard lock(registry.mutex);
    auto found = registry.controls.find(window);
    if (found == registry.controls.end()) return E_FAIL;
    found->second->AddRef();
    *control = found->second;
    return S_OK;
}

void RegisterHostedControl(HWND window, IUnknown* control)
{
    if (window == 0 || control == nullptr) return;
    control->AddRef();
    IUnknown* previous = nullptr;
    {
        HostedControls& registry = Registry();
        std::lock_guard lock(registry.mutex);
        previous = Take(registry, window);
        registry.controls.emplace(window, control);
    }
    if (previous != nullptr) previous->Release();
}

void UnregisterHostedControl(HWND window)
{
    IUnknown* control = nullptr;
    {
        HostedControls& registry = Registry();
        std::lock_guard lock(registry.mutex);
        control = Take(registry, window);
    }
    if (control != nullptr) control->Release();
}
