#include "automation/error_state.h"
#include "automation/object_operations.h"
#include "platform/com/interface_ref.h"

namespace {

HRESULT Recorded(HRESULT hr)
{
    SetAutomationError(hr, false, u"");
    return hr;
}

}  // namespace

std::intptr_t GetHostWindow(AutomationObject* object, bool wantControlNumber)
{
    if (object->containerWindow == 0) {
        Recorded(E_FAIL);
        return 0;
    }
    Recorded(S_OK);
    return wantControlNumber ? static_cast<std::intptr_t>(object->hostWindow)
                             : static_cast<std::intptr_t>(object->containerWindow);
}

HRESULT SetDesignMode(AutomationObject* object, bool designMode)
{
    if (object->hostWindow == 0) return Recorded(E_FAIL);
    InterfaceRef<IUnknown> host;
    HRESULT hr = AtlAxGetHost(static_cast<HWND>(object->hostWindow), host.Receive());
    if (FAILED(hr)) return Recorded(hr);
    InterfaceRef<IUnknown> ambient;
    hr = host->QueryInterface(IID_IAxWinAmbientDispatch, ambient.ReceiveVoid());
    if (FAILED(hr)) return Recorded(hr);

    // From here the wrapper's operations record the outcome.
    AutomationObject* wrapper = WrapObject(ambient.Get());
    if (wrapper == nullptr) return GetAutomationErrorCode();
    hr = AutomationWriteProperty(wrapper, designMode ? u"UserMode = #False" : u"UserMode = #True");
    AutomationRelease(wrapper);
    return hr;
}

AutomationObject* WrapObject(IUnknown* unknown)
{
    if (unknown == nullptr) {
        Recorded(E_INVALIDARG);
        return nullptr;
    }
    IDispatch* dispatch = nullptr;
    HRESULT hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) {
        Recorded(hr);
        return nullptr;
    }
    AutomationObject* wrapper = NewAutomationObject(dispatch);
    if (wrapper == nullptr) {
        dispatch->Release();
        Recorded(E_OUTOFMEMORY);
        return nullptr;
    }
    Recorded(S_OK);
    return wrapper;
}

AutomationObject* CreateHostedAutomationObject(TextView classText, HWND parentWindow, bool initialiseCom)
{
    const HWND host = CreateSystemWindow(parentWindow);
    if (host == 0) {
        Recorded(E_INVALIDARG);
        return nullptr;
    }
    AutomationObject* object = CreateAutomationObject(classText, host, initialiseCom);
    if (object == nullptr) {
        DestroyWindow(host);
        return nullptr;
    }
    object->hostWindow = static_cast<std::int32_t>(host);
    return object;
}
