// The control host: creates a control by its name and hosts it in a window with a host object as
// its site.
#include "platform/com/registry.h"
#include "platform/window/host_ambient.h"
#include "platform/window/window_table.h"

namespace {

HRESULT CreateNamedControl(LPCOLESTR name, InterfaceRef<IUnknown>& control)
{
    CLSID clsid{};
    // A braced CLSID is read as it stands, anything else is looked up as a ProgID.
    HRESULT hr = CLSIDFromString(name, &clsid);
    if (FAILED(hr)) return hr;
    InterfaceRef<IClassFactory> factory;
    hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                          factory.ReceiveVoid());
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, control.ReceiveVoid());
    return SUCCEEDED(hr) && !control ? E_POINTER : hr;
}

// A fresh control's state: a new one, or the one saved in `stream`.
HRESULT InitialiseControl(IUnknown& control, IStream* stream)
{
    InterfaceRef<IPersistStreamInit> persist;
    if (FAILED(control.QueryInterface(IID_IPersistStreamInit, persist.ReceiveVoid())) || !persist) return S_OK;
    return stream != nullptr ? persist->Load(stream) : persist->InitNew();
}

}  // namespace

BOOL AtlAxWinInit()
{
    // Windows here need no class registered before they are made, so there is nothing to ready.
    return true;
}

HRESULT AtlAxCreateControl(LPCOLESTR name, HWND window, IStream* stream, IUnknown** container)
{
    if (container != nullptr) *container = nullptr;
    if (name == nullptr || name[0] == u'\0' || !IsWindow(window)) return E_INVALIDARG;

    InterfaceRef<IUnknown> control;
    HRESULT hr = CreateNamedControl(name, control);
    if (FAILED(hr)) return hr;
    // From here on, leaving without hosting the control takes its site away again.
    Hosting hosting(std::move(control), NewAmbientHost());
    InterfaceRef<IObjectWithSite> sited;
    if (SUCCEEDED(hosting.Control()->QueryInterface(IID_IObjectWithSite, sited.ReceiveVoid())) && sited)
        sited->SetSite(hosting.Host());
    sited.Reset();
    hr = InitialiseControl(*hosting.Control(), stream);
    if (FAILED(hr)) return hr;

    // Held for the caller from before the hosting starts: letting go of the control hosted there
    // before may run code that destroys the window, and the new host with it.
    hosting.Host()->AddRef();
    const InterfaceRef<IUnknown> host(hosting.Host());
    // The window may also have gone while the control started.
    if (!HostInWindow(window, std::move(hosting))) return E_INVALIDARG;
    if (container != nullptr) {
        host->AddRef();
        *container = host.Get();
    }
    return S_OK;
}
