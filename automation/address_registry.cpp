#include "automation/address_registry.h"

#include <mutex>
#include <unordered_map>

namespace {

// What an address was registered as.
struct AddressEntry {
    AddressKind kind;
    VARTYPE variableType;
};

std::mutex registryLock;
std::unordered_map<std::uintptr_t, AddressEntry>& AddressEntries()
{
    static std::unordered_map<std::uintptr_t, AddressEntry> entries;
    return entries;
}

}  // namespace

void RegisterAddress(const void* address, AddressKind kind, VARTYPE variableType)
{
    if (address == nullptr) return;
    const std::lock_guard guard(registryLock);
    AddressEntries()[reinterpret_cast<std::uintptr_t>(address)] = {kind, variableType};
}

void UnregisterAddress(const void* address)
{
    const std::lock_guard guard(registryLock);
    AddressEntries().erase(reinterpret_cast<std::uintptr_t>(address));
}

void* RegisteredAddress(std::int64_t number, AddressKind kind, VARTYPE variableType)
{
    const std::lock_guard guard(registryLock);
    const auto found = AddressEntries().find(static_cast<std::uintptr_t>(number));
    if (found == AddressEntries().end() || found->second.kind != kind) return nullptr;
    if (kind == AddressKind::Variable && found->second.variableType != variableType) return nullptr;
    return reinterpret_cast<void*>(found->first);
}
