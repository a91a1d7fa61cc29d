#include "platform/com/registry.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/com/oleauto.h"
#include "platform/text/text.h"

namespace {

// Holds one reference to a class factory.
class FactoryReference {
public:
    explicit FactoryReference(IClassFactory* factory) : factory_(factory) { factory_->AddRef(); }
    FactoryReference(FactoryReference&& other) noexcept : factory_(std::exchange(other.factory_, nullptr)) {}
    FactoryReference& operator=(FactoryReference&& other) noexcept
    {
        std::swap(factory_, other.factory_);
        return *this;
    }
    FactoryReference(const FactoryReference&) = delete;
    FactoryReference& operator=(const FactoryReference&) = delete;
    ~FactoryReference()
    {
        if (factory_ != nullptr) factory_->Release();
    }
    IClassFactory* Get() const { return factory_; }

private:
    IClassFactory* factory_;
};

struct InprocServer {
    Text progId;
    Text progIdKey;  // lower-cased, for lookups without regard to case
    CLSID clsid;
    FactoryReference factory;
};

struct ServerTable {
    std::mutex mutex;
    std::vector<InprocServer> servers;
};

ServerTable& Servers()
{
    static ServerTable table;
    return table;
}

std::vector<InprocServer>::iterator FindByClsid(std::vector<InprocServer>& servers, REFCLSID clsid)
{
    for (auto it = servers.begin(); it != servers.end(); ++it) {
        if (it->clsid == clsid) return it;
    }
    return servers.end();
}

// Entries taken out of the table are released only after the lock is let go, since a factory's
// last Release may run server code.
std::vector<InprocServer> TakeOut(std::vector<InprocServer>& servers, REFCLSID clsid, const Text& progIdKey)
{
    std::vector<InprocServer> removed;
    for (auto it = servers.begin(); it != servers.end();) {
        if (it->clsid == clsid || it->progIdKey == progIdKey) {
            removed.push_back(std::move(*it));
            it = servers.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

}  // namespace

HRESULT RegisterInprocServer(LPCOLESTR progId, REFCLSID clsid, IClassFactory* factory)
{
    if (progId == nullptr || progId[0] == 0 || factory == nullptr) return E_INVALIDARG;
    const Text key = LowerText(progId);
    InprocServer server{progId, key, clsid, FactoryReference(factory)};
    std::vector<InprocServer> replaced;
    auto& table = Servers();
    std::lock_guard lock(table.mutex);
    replaced = TakeOut(table.servers, clsid, key);
    table.servers.push_back(std::move(server));
    return S_OK;
}

HRESULT RevokeInprocServer(REFCLSID clsid)
{
    std::vector<InprocServer> removed;
    auto& table = Servers();
    std::lock_guard lock(table.mutex);
    auto it = FindByClsid(table.servers, clsid);
    if (it == table.servers.end()) return REGDB_E_CLASSNOTREG;
    removed.push_back(std::move(*it));
    table.servers.erase(it);
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid)
{
    if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
    const Text key = LowerText(progId);
    auto& table = Servers();
    std::lock_guard lock(table.mutex);
    for (const auto& server : table.servers) {
        if (server.progIdKey == key) {
            *clsid = server.clsid;
            return S_OK;
        }
    }
    return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId)
{
    if (progId == nullptr) return E_INVALIDARG;
    *progId = nullptr;
    auto& table = Servers();
    std::lock_guard lock(table.mutex);
    auto it = FindByClsid(table.servers, clsid);
    if (it == table.servers.end()) return REGDB_E_CLASSNOTREG;
    const std::size_t units = it->progId.size() + 1;
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(units * sizeof(OLECHAR)));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, it->progId.c_str(), units * sizeof(OLECHAR));
    *progId = copy;
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object)
{
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    if (!IsComInitialized()) return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    std::optional<FactoryReference> factory;
    {
        auto& table = Servers();
        std::lock_guard lock(table.mutex);
        auto it = FindByClsid(table.servers, clsid);
        if (it == table.servers.end()) return REGDB_E_CLASSNOTREG;
        factory.emplace(it->factory.Get());
    }
    return factory->Get()->QueryInterface(iid, object);
}
