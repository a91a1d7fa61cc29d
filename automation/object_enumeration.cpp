#include <cstdlib>

#include "automation/error_state.h"
#include "automation/object_enumeration.h"
#include "platform/com/oleauto.h"

namespace {

// The enumerator a collection hands out for DISPID_NEWENUM; records a raised exception itself.
HRESULT NewEnumOf(IDispatch* collection, IEnumVARIANT*& enumerator)
{
    DISPPARAMS noArguments{};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    HRESULT hr = collection->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT,
                                    DISPATCH_METHOD | DISPATCH_PROPERTYGET, &noArguments, &result, &exception, nullptr);
    if (SUCCEEDED(hr)) {
        const bool isObject = result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN;
        IUnknown* unknown = isObject ? result.punkVal : nullptr;
        hr = unknown != nullptr ? unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator))
                                : E_NOINTERFACE;
    } else if (hr == DISP_E_EXCEPTION) {
        RecordDispatchException(exception);
    }
    VariantClear(&result);
    return hr;
}

ObjectEnumeration* Finish(ObjectEnumeration* enumeration, HRESULT hr)
{
    RecordResult(hr);
    if (FAILED(hr)) {
        std::free(enumeration);
        return nullptr;
    }
    return enumeration;
}

AutomationObject* NextObject(ObjectEnumeration* enumeration)
{
    VARIANT item;
    VariantInit(&item);
    HRESULT hr = enumeration->enumerator->Next(1, &item, nullptr);
    AutomationObject* made = nullptr;
    if (hr == S_OK) {
        if (item.vt != VT_DISPATCH) hr = VariantChangeType(&item, &item, 0, VT_DISPATCH);
        if (SUCCEEDED(hr) && item.pdispVal == nullptr) hr = E_POINTER;  // never a record without an interface
        if (SUCCEEDED(hr)) made = NewAutomationObject(item.pdispVal);   // the item's reference passes over
        if (SUCCEEDED(hr) && made == nullptr) hr = E_OUTOFMEMORY;
        if (made == nullptr) VariantClear(&item);
    }
    RecordResult(hr);
    return made;
}

VARIANT* NextVariant(ObjectEnumeration* enumeration)
{
    auto* item = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT)));
    if (item == nullptr) {
        RecordResult(E_OUTOFMEMORY);
        return nullptr;
    }
    VariantInit(item);
    const HRESULT hr = enumeration->enumerator->Next(1, item, nullptr);
    RecordResult(hr);
    if (hr != S_OK) {
        VariantClear(item);
        CoTaskMemFree(item);
        return nullptr;
    }
    return item;
}

HRESULT Reset(ObjectEnumeration* enumeration)
{
    return RecordResult(enumeration->enumerator != nullptr ? enumeration->enumerator->Reset() : S_OK);
}

int Release(ObjectEnumeration* enumeration)
{
    if (enumeration->enumerator != nullptr) enumeration->enumerator->Release();
    std::free(enumeration);
    return 0;
}

}  // namespace

const EnumerationOps ENUMERATION_OPS = {NextObject, NextVariant, Reset, Release};

ObjectEnumeration* OpenEnumeration(AutomationObject* object, TextView command, CommandStatement* statement)
{
    auto* enumeration = static_cast<ObjectEnumeration*>(std::calloc(1, sizeof(ObjectEnumeration)));
    if (enumeration == nullptr) return Finish(nullptr, E_OUTOFMEMORY);
    enumeration->operationsTable = &ENUMERATION_OPS;
    enumeration->owner = object;

    if (command.empty()) return Finish(enumeration, NewEnumOf(object->dispatch, enumeration->enumerator));
    auto* collection = static_cast<AutomationObject*>(AutomationReadObject(object, command, VT_DISPATCH, statement));
    if (collection == nullptr) {
        std::free(enumeration);  // ReadObject has recorded why
        return nullptr;
    }
    const HRESULT hr = NewEnumOf(collection->dispatch, enumeration->enumerator);
    AutomationRelease(collection);
    return Finish(enumeration, hr);
}
