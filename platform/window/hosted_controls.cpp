// What a window hosts: the control (and its host object) put there by the control host or by a
// backend, and the look-ups of AtlAxGetControl and AtlAxGetHost.
#include "platform/window/window_table.h"

namespace {

// `*answer` receives one more reference to what `pick` finds hosted in `window`.
template <class Pick>
HRESULT GetHosted(HWND window, IUnknown** answer, Pick pick)
{
    if (answer == nullptr) return E_POINTER;
    *answer = nullptr;
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    const WindowRecord* record = table.Find(window);
    IUnknown* found = record != nullptr ? pick(record->hosting) : nullptr;
    if (found == nullptr) return E_FAIL;
    found->AddRef();  // cannot end the object, so it is safe under the lock
    *answer = found;
    return S_OK;
}

}  // namespace

Hosting::Hosting(InterfaceRef<IUnknown> control, InterfaceRef<IUnknown> host)
    : control_(std::move(control)), host_(std::move(host))
{
}

Hosting& Hosting::operator=(Hosting&& other) noexcept
{
    if (this != &other) {
        LetGo();
        control_ = std::move(other.control_);
        host_ = std::move(other.host_);
    }
    return *this;
}

void Hosting::LetGo()
{
    if (control_ && host_) {
        InterfaceRef<IObjectWithSite> sited;
        if (SUCCEEDED(control_->QueryInterface(IID_IObjectWithSite, sited.ReceiveVoid())) && sited)
            sited->SetSite(nullptr);
    }
    control_.Reset();
    host_.Reset();
}

bool HostInWindow(HWND window, Hosting hosting)
{
    Hosting previous;  // let go of after the lock is released
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    WindowRecord* record = table.Find(window);
    if (record == nullptr) return false;
    previous = std::move(record->hosting);
    record->hosting = std::move(hosting);
    return true;
}

HRESULT AtlAxGetControl(HWND window, IUnknown** control)
{
    return GetHosted(window, control, [](const Hosting& hosting) { return hosting.Control(); });
}

HRESULT AtlAxGetHost(HWND window, IUnknown** host)
{
    return GetHosted(window, host, [](const Hosting& hosting) { return hosting.Host(); });
}

void RegisterHostedControl(HWND window, IUnknown* control)
{
    if (control == nullptr) return;
    control->AddRef();
    HostInWindow(window, Hosting(InterfaceRef<IUnknown>(control), {}));
}

void UnregisterHostedControl(HWND window)
{
    HostInWindow(window, Hosting());
}
