// Base of an object that callers reach through its interface table alone (early binding), such
// as the browser's document objects: no member table, no type information.
#pragma once

#include "platform/com/unknown_object.h"

// `Interface` derives from IDispatch and is identified by `INTERFACE_ID`. The object starts with
// one reference, its creator's, and its last Release deletes it. QueryInterface answers IUnknown,
// IDispatch, the interface itself and whatever FindInterface adds. Its IDispatch publishes no
// members, so late-bound callers learn at once that there is nothing to call.
template <class Interface, const IID& INTERFACE_ID>
class InterfaceObject : public UnknownObject<Interface, INTERFACE_ID> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr || iid != IID_IDispatch)
            return UnknownObject<Interface, INTERFACE_ID>::QueryInterface(iid, object);
        this->AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count == nullptr) return E_INVALIDARG;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) override
    {
        if (typeInfo == nullptr) return E_POINTER;
        *typeInfo = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT nameCount, LCID, DISPID* dispids) override
    {
        if (dispids != nullptr)
            for (UINT index = 0; index < nameCount; ++index) dispids[index] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
};
