/*
 * Calls automation members late bound: a name is turned into a DISPID, then invoked through
 * IDispatch. CallMember does the work; MemberObject and MemberText wrap it for reading and unpack
 * the VARIANT it fills, while HasMember stops after the name lookup. The arguments belong to the
 * call and are cleared on success and failure alike, so callers pass fresh values and must not
 * clear them.
 */
#include "tests/platform/spreadsheet/server_client.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/spreadsheet/spreadsheet_server.h"

InterfaceRef<IDispatch> NewSpreadsheetApplication()
{
    CoInitialize(nullptr);
    InterfaceRef<IClassFactory> factory;
    InterfaceRef<IDispatch> application;
    // The caller owes a CoUninitialize even when null comes back, as COM was initialised above.
    if (FAILED(CoGetClassObject(CLSID_SpreadsheetApplication, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                factory.ReceiveVoid())))
        return application;
    factory->CreateInstance(nullptr, IID_IDispatch, application.ReceiveVoid());
    return application;
}

HRESULT CallMember(IDispatch* object, const char16_t* name, WORD flags, std::vector<VARIANT> arguments, VARIANT* result)
{
    DISPID member = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &member);
    if (SUCCEEDED(hr)) {
        std::reverse(arguments.begin(), arguments.end());  // DISPPARAMS holds them last first
        // A put names its value with DISPID_PROPERTYPUT. Names go with the first entries, and
        // after the reversal the value is there: {"B7", 2.5} is held as {2.5, "B7"}.
        DISPID assigned = DISPID_PROPERTYPUT;
        const bool isPut = (flags & DISPATCH_PROPERTYPUT) != 0 && !arguments.empty();
        DISPPARAMS params{arguments.data(), isPut ? &assigned : nullptr, static_cast<UINT>(arguments.size()),
                          isPut ? 1u : 0u};
        EXCEPINFO exception{};
        hr = object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, nullptr);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
    }
    for (VARIANT& argument : arguments) VariantClear(&argument);
    return hr;
}

InterfaceRef<IDispatch> MemberObject(IDispatch* object, const char16_t* name, std::vector<VARIANT> arguments)
{
    VARIANT result;
    VariantInit(&result);
    // The returned reference takes over the one in the result, so that path must not clear it; the
    // others do.
    if (SUCCEEDED(CallMember(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(arguments), &result)) &&
        result.vt == VT_DISPATCH)
        return InterfaceRef<IDispatch>(result.pdispVal);
    VariantClear(&result);
    return {};
}

Text MemberText(IDispatch* object, const char16_t* name, std::vector<VARIANT> arguments)
{
    VARIANT result;
    VariantInit(&result);
    Text text;
    // Converted in place; the flag makes Booleans read "True" or "False" instead of a number.
    if (SUCCEEDED(CallMember(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(arguments), &result)) &&
        SUCCEEDED(VariantChangeType(&result, &result, VARIANT_ALPHABOOL, VT_BSTR)))
        text.assign(result.bstrVal, SysStringLen(result.bstrVal));
    VariantClear(&result);
    return text;
}

bool HasMember(IDispatch* object, const char16_t* name)
{
    DISPID member = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return SUCCEEDED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &member));
}
