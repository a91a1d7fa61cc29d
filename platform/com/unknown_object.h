// Base of a runtime object that offers one interface besides IUnknown (a class factory, an
// enumerator, a connection point): the object starts with one reference, its creator's, its last
// Release deletes it, and QueryInterface answers IUnknown, `INTERFACE_ID` and whatever
// FindInterface adds.
#pragma once

#include <atomic>

#include "platform/com/interfaces.h"

template <class Interface, const IID& INTERFACE_ID>
class UnknownObject : public Interface {
public:
    UnknownObject(const UnknownObject&) = delete;
    UnknownObject& operator=(const UnknownObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == INTERFACE_ID) {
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

protected:
    UnknownObject() = default;
    virtual ~UnknownObject() = default;
    // A further interface the object implements, or null. A class that implements one derives
    // from it as well, forwards its IUnknown methods to this base, and returns it here.
    virtual IUnknown* FindInterface(REFIID) { return nullptr; }

private:
    std::atomic<ULONG> references_{1};
};
