/*
 * Hosts controls in windows and wraps COM objects as AutomationObjects.
 * CreateHostedAutomationObject makes the window first, then the object inside it, and stores the
 * window as hostWindow, from which SetDesignMode later finds the ATL host. Outcomes go to the
 * shared error state, which tells why a result is 0 or null.
 */
#include "automation/error_state.h"
#include "automation/object_operations.h"
#include "platform/com/interface_ref.h"

std::intptr_t GetHostWindow(AutomationObject* object, bool wantControlNumber)
{
    if (object->containerWindow == 0) {
        RecordResult(E_FAIL);
        return 0;
    }
    RecordResult(S_OK);
    return wantControlNumber ? static_cast<std::intptr_t>(object->hostWindow)
                             : static_cast<std::intptr_t>(object->containerWindow);
}

HRESULT SetDesignMode(AutomationObject* object, bool designMode)
{
    if (object->hostWindow == 0) return RecordResult(E_FAIL);
    InterfaceRef<IUnknown> host;
    HRESULT hr = AtlAxGetHost(static_cast<HWND>(object->hostWindow), host.Receive());
    if (FAILED(hr)) return RecordResult(hr);
    InterfaceRef<IUnknown> ambient;
    hr = host->QueryInterface(IID_IAxWinAmbientDispatch, ambient.ReceiveVoid());
    if (FAILED(hr)) return RecordResult(hr);

    // From here the wrapper's operations record the outcome.
    AutomationObject* wrapper = WrapObject(ambient.Get());
    // WrapObject has already recorded why it failed; that code is read back and returned.
    if (wrapper == nullptr) return GetAutomationErrorCode();
    // UserMode is the opposite of design mode, hence the swapped constants.
    hr = AutomationWriteProperty(wrapper, designMode ? u"UserMode = #False" : u"UserMode = #True");
    AutomationRelease(wrapper);
    return hr;
}

AutomationObject* WrapObject(IUnknown* unknown)
{
    if (unknown == nullptr) {
        RecordResult(E_INVALIDARG);
        return nullptr;
    }
    IDispatch* dispatch = nullptr;
    HRESULT hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) {
        RecordResult(hr);
        return nullptr;
    }
    AutomationObject* wrapper = NewAutomationObject(dispatch);
    if (wrapper == nullptr) {
        // The wrapper would have taken over the reference from QueryInterface; without one it must
        // be given back here.
        dispatch->Release();
        RecordResult(E_OUTOFMEMORY);
        return nullptr;
    }
    RecordResult(S_OK);
    return wrapper;
}

AutomationObject* CreateHostedAutomationObject(TextView classText, HWND parentWindow, bool initialiseCom)
{
    const HWND host = CreateSystemWindow(parentWindow);
    if (host == 0) {
        RecordResult(E_INVALIDARG);
        return nullptr;
    }
    AutomationObject* object = CreateAutomationObject(classText, host, initialiseCom);
    if (object == nullptr) {
        // CreateAutomationObject has already recorded the failure; only the window made above is
        // left to undo.
        DestroyWindow(host);
        return nullptr;
    }
    object->hostWindow = static_cast<std::int32_t>(host);
    return object;
}
