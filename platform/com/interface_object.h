// Base of an object that callers reach through its interface table alone (early binding), such
// as the browser's document objects: no member table, no type information.
#pragma once

#include <atomic>

#include "platform/com/interfaces.h"

// `Interface` derives from IDispatch and is identified by `INTERFACE_ID`. The object starts with
// one reference, its creator's, and its last Release deletes it. QueryInterface answers IUnknown,
// IDispatch, the interface itself and whatever FindInterface adds. Its IDispatch publishes no
// members, so late-bound callers learn at once that there is nothing to call.
template <class Interface, const IID& INTERFACE_ID>
class InterfaceObject : public Interface {
public:
    InterfaceObject(const InterfaceObject&) = delete;
    InterfaceObject& operator=(const InterfaceObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == INTERFACE_ID) {
            *object = static_cast<Interface*>(this);
        } else if (IUnknown* further = FindInterface(iid)) {
            *object = further;
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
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

protected:
    InterfaceObject() = default;
    virtual ~InterfaceObject() = default;
    // A further interface the object implements, or null. A class that implements one derives
    // from it as well, forwards its IUnknown methods to this base, and returns it here.
    virtual IUnknown* FindInterface(REFIID) { return nullptr; }

private:
    std::atomic<ULONG> references_{1};
};
