#include "platform/com/variant_enumerator.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/com/oleauto.h"
#include "platform/com/unknown_object.h"

namespace {

// The enumerator's own copies of the items, shared by its clones.
struct OwnedItems {
    std::vector<VARIANT> values;

    OwnedItems() = default;
    OwnedItems(const OwnedItems&) = delete;
    OwnedItems& operator=(const OwnedItems&) = delete;
    ~OwnedItems()
    {
        for (VARIANT& value : values) VariantClear(&value);
    }
};

class VariantEnumerator final : public UnknownObject<IEnumVARIANT, IID_IEnumVARIANT> {
public:
    VariantEnumerator(std::shared_ptr<const OwnedItems> items, std::size_t position)
        : items_(std::move(items)), position_(position)
    {
    }


    HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override
    {
        if (fetched != nullptr) *fetched = 0;
        if (count == 0) return S_OK;
        if (items == nullptr) return E_POINTER;
        const std::vector<VARIANT>& values = items_->values;
        ULONG given = 0;
        for (; given < count && position_ + given < values.size(); ++given) {
            VariantInit(&items[given]);
            const HRESULT hr = VariantCopy(&items[given], &values[position_ + given]);
            if (FAILED(hr)) {
                // All or nothing: the caller is not left with half a batch to clean up.
                for (ULONG i = 0; i < given; ++i) VariantClear(&items[i]);
                return hr;
            }
        }
        position_ += given;
        if (fetched != nullptr) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override
    {
        const std::size_t left = items_->values.size() - position_;
        position_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }

    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }

    HRESULT Clone(IEnumVARIANT** copy) override
    {
        if (copy == nullptr) return E_POINTER;
        *copy = new VariantEnumerator(items_, position_);
        return S_OK;
    }

private:
    std::shared_ptr<const OwnedItems> items_;
    std::size_t position_;
};

}  // namespace

IEnumVARIANT* NewVariantEnumerator(std::span<const VARIANT> items)
{
    auto owned = std::make_shared<OwnedItems>();
    owned->values.resize(items.size());  // VT_EMPTY each
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (FAILED(VariantCopyInd(&owned->values[i], &items[i]))) return nullptr;
    }
    return new VariantEnumerator(std::move(owned), 0);
}
