#include <atomic>
#include <utility>

#include "platform/com/registry.h"

namespace {

class FunctionClassFactory final : public IClassFactory {
public:
    explicit FunctionClassFactory(std::function<HRESULT(REFIID, void**)> createInstance)
        : createInstance_(std::move(createInstance))
    {
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return createInstance_(iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ~FunctionClassFactory() = default;

    std::function<HRESULT(REFIID, void**)> createInstance_;
    std::atomic<ULONG> references_{1};
};

}  // namespace

IClassFactory* NewClassFactory(std::function<HRESULT(REFIID iid, void** object)> createInstance)
{
    return new FunctionClassFactory(std::move(createInstance));
}
