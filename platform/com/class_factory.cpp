#include <utility>

#include "platform/com/registry.h"
#include "platform/com/unknown_object.h"

namespace {

class FunctionClassFactory final : public UnknownObject<IClassFactory, IID_IClassFactory> {
public:
    explicit FunctionClassFactory(std::function<HRESULT(REFIID, void**)> createInstance)
        : createInstance_(std::move(createInstance))
    {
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
    std::function<HRESULT(REFIID, void**)> createInstance_;
};

}  // namespace

IClassFactory* NewClassFactory(std::function<HRESULT(REFIID iid, void** object)> createInstance)
{
    return new FunctionClassFactory(std::move(createInstance));
}
