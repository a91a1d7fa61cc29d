#include "platform/spreadsheet/spreadsheet_server.h"

#include "platform/com/registry.h"
#include "platform/spreadsheet/spreadsheet_objects.h"

HRESULT RegisterSpreadsheetServer()
{
    IClassFactory* factory = NewClassFactory([](REFIID iid, void** object) {
        auto* application = new spreadsheet::ApplicationObject();
        const HRESULT hr = application->QueryInterface(iid, object);
        application->Release();  // the caller holds the only reference, or none on failure
        return hr;
    });
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = RegisterInprocServer(SPREADSHEET_SERVER_PROGID, CLSID_SpreadsheetApplication, factory);
    factory->Release();
    return hr;
}
