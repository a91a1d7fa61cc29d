// Base of a runtime object that offers one interface besides IUnknown (a class factory, an
// enumerator, a connection point): the object starts with one reference, its creator's, its last
// Release deletes it, and QueryInterface answers IUnknown and `INTERFACE_ID`.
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
        if (!(iid == IID_IUnknown || iid == INTERFACE_ID)) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<Interface*>(this);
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

private:
    std::atomic<ULONG> references_{1};
};
