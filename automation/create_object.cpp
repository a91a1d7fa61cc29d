/*
 * Creates a COM object from a ProgID or a braced CLSID and wraps its IDispatch in an
 * AutomationObject. CreateAutomationObject resolves the text first, then takes one of two paths: a
 * control hosted in the given window, or a free-standing object when the window is 0. Its exits go
 * through Finish, which frees the text and records the result.
 */
#include "automation/automation_object.h"
#include "automation/error_state.h"
#include "platform/com/oleauto.h"
#include "platform/com/registry.h"

namespace {

HRESULT ClassOf(const OLECHAR* classText, CLSID& clsid)
{
    if (classText[0] != u'{') return CLSIDFromProgID(classText, &clsid);
    // A braced identifier must name a class registered with a ProgID.
    HRESULT hr = CLSIDFromString(classText, &clsid);
    if (FAILED(hr)) return hr;
    LPOLESTR progId = nullptr;
    // The ProgID itself is not used; what counts is whether the lookup succeeds. Freeing a null
    // pointer is harmless.
    hr = ProgIDFromCLSID(clsid, &progId);
    CoTaskMemFree(progId);
    return hr;
}

HRESULT CreateFreeStanding(REFCLSID clsid, IDispatch*& dispatch)
{
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) {
        // Some classes hand out IDispatch only when asked for through their IUnknown.
        IUnknown* unknown = nullptr;
        hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown));
        if (SUCCEEDED(hr)) {
            hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
            unknown->Release();
        }
    }
    factory->Release();
    return hr;
}

// The control host is readied once per process, by the first creation that hosts a control.
bool controlHostReady = false;

HRESULT CreateHosted(BSTR classText, HWND containerWindow, IDispatch*& dispatch)
{
    if (!controlHostReady) {
        if (!AtlAxWinInit()) return E_FAIL;
        // Set only after success, so a failed initialisation is tried again at the next hosted
        // creation.
        controlHostReady = true;
    }
    HRESULT hr = AtlAxCreateControl(classText, containerWindow, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    IUnknown* control = nullptr;
    hr = AtlAxGetControl(containerWindow, &control);
    if (FAILED(hr)) return hr;
    hr = control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    // If the query succeeded, `dispatch` holds a reference of its own, so this one is dropped in
    // either case.
    control->Release();
    return hr;
}

AutomationObject* Finish(AutomationObject* object, HRESULT hr, BSTR classText)
{
    SysFreeString(classText);
    RecordResult(hr);
    return object;
}

}  // namespace

AutomationObject* CreateAutomationObject(TextView classText, HWND containerWindow, bool initialiseCom)
{
    if (initialiseCom) CoInitialize(nullptr);
    if (classText.empty()) return Finish(nullptr, E_INVALIDARG, nullptr);
    const BSTR text = SysAllocStringLen(classText.data(), static_cast<UINT>(classText.size()));
    if (text == nullptr) return Finish(nullptr, E_OUTOFMEMORY, nullptr);

    CLSID clsid{};
    // Run for hosted controls too, though they use only the text: it refuses a URL, which
    // AtlAxCreateControl would accept.
    HRESULT hr = ClassOf(text, clsid);
    if (FAILED(hr)) return Finish(nullptr, hr, text);

    IDispatch* dispatch = nullptr;
    hr = containerWindow != 0 ? CreateHosted(text, containerWindow, dispatch) : CreateFreeStanding(clsid, dispatch);
    if (FAILED(hr)) return Finish(nullptr, hr, text);

    AutomationObject* object = NewAutomationObject(dispatch);
    if (object == nullptr) {
        // On success the wrapper keeps this reference; with no wrapper it is dropped here.
        dispatch->Release();
        return Finish(nullptr, E_OUTOFMEMORY, text);
    }
    object->containerWindow = containerWindow;
    return Finish(object, S_OK, text);
}
