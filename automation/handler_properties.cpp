/*
 * Keeps a named event's handler and return type directly in the handle values of two window
 * properties, so removal has no memory to free.
 */
#include "automation/handler_properties.h"

#include "automation/address_registry.h"

namespace {

constexpr TextView HANDLER_SUFFIX = u"_Autox";
// Must itself end in HANDLER_SUFFIX: IsHandlerPropertyName tests that ending alone, which is how
// "Click_RETURN_Autox" is matched along with "Click_Autox".
constexpr TextView RETURN_TYPE_SUFFIX = u"_RETURN_Autox";

Text PropertyName(TextView eventName, TextView suffix)
{
    Text name(eventName);
    name += suffix;
    return name;
}

}  // namespace

HandlerProperty FindHandlerProperty(HWND window, TextView eventName)
{
    const HANDLE handler = GetPropW(window, PropertyName(eventName, HANDLER_SUFFIX).c_str());
    if (handler == nullptr) return {nullptr, 0};
    // RETURN_NONE is stored as a null handle, so it and a missing property both read back as 0.
    const HANDLE returnType = GetPropW(window, PropertyName(eventName, RETURN_TYPE_SUFFIX).c_str());
    return {reinterpret_cast<EventHandler>(handler),
            static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(returnType))};
}

bool SetHandlerProperties(HWND window, TextView eventName, EventHandler handler, std::int32_t returnType)
{
    // CallNamedHandler calls only registered addresses; without this the handler would be found
    // but not called.
    RegisterAddress(reinterpret_cast<const void*>(handler), AddressKind::EventHandler);
    const auto storedType = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(returnType));
    return SetPropW(window, PropertyName(eventName, HANDLER_SUFFIX).c_str(), reinterpret_cast<HANDLE>(handler)) &&
           SetPropW(window, PropertyName(eventName, RETURN_TYPE_SUFFIX).c_str(), storedType);
}

void RemoveHandlerProperties(HWND window, TextView eventName)
{
    RemovePropW(window, PropertyName(eventName, HANDLER_SUFFIX).c_str());
    RemovePropW(window, PropertyName(eventName, RETURN_TYPE_SUFFIX).c_str());
}

bool IsHandlerPropertyName(const WCHAR* name)
{
    return TextView(name).ends_with(HANDLER_SUFFIX);
}
