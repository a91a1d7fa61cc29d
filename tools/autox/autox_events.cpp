// The enum, on and off verbs: walking a collection, and watching an object's events as they come.
#include "tools/autox/autox.h"

namespace {

// The session whose objects' events are being shown (autox runs one session on one thread).
thread_local std::ostream* eventOutput = nullptr;

// The Name of an object, when it has one.
std::optional<std::string> NameOf(IUnknown* object)
{
    AutomationObject* wrapper = WrapObject(object);
    if (wrapper == nullptr) return std::nullopt;
    const Text name = AutomationReadString(wrapper, u"Name");
    const bool named = GetAutomationErrorCode() == S_OK;
    AutomationRelease(wrapper);
    return named ? std::optional(TextToUtf8(name)) : std::nullopt;
}

// An item shown by its Name when it is an object that has one, else by its (default) value as
// text.
std::string Described(const VARIANT& item)
{
    const bool isObject = (item.vt == VT_DISPATCH || item.vt == VT_UNKNOWN) && item.punkVal != nullptr;
    if (isObject)
        if (auto name = NameOf(item.punkVal)) return *name;
    VARIANT text;
    VariantInit(&text);
    std::string shown;
    if (SUCCEEDED(VariantChangeType(&text, &item, VARIANT_LOCALBOOL, VT_BSTR)))
        shown = TextToUtf8(TextView(text.bstrVal, SysStringLen(text.bstrVal)));
    VariantClear(&text);
    return shown;
}

// Prints one event with its parameters read as text, objects by their Name.
void ShowEvent(AutomationObject* owner, TextView eventName, std::int32_t parameterCount)
{
    if (eventOutput == nullptr) return;
    nlohmann::ordered_json params = nlohmann::ordered_json::array();
    for (std::int32_t index = 1; index <= parameterCount; ++index) {
        if (IUnknown* object = AutomationEventArgObject(owner, index)) {
            VARIANT item;
            item.vt = VT_DISPATCH;
            item.pdispVal = static_cast<IDispatch*>(object);
            params.push_back(Described(item));
            object->Release();
        } else {
            params.push_back(TextToUtf8(AutomationEventArgString(owner, index)));
        }
    }
    *eventOutput << JsonLine({{"event", TextToUtf8(eventName)}, {"params", params}}) << '\n';
}

void ShowNamedEvent(AutomationObject* owner, TextView eventName, std::int32_t parameterCount)
{
    ShowEvent(owner, eventName, parameterCount);
}

// Every event, except those a named handler shows already.
void ShowAnyEvent(AutomationObject* owner, TextView eventName, std::int32_t parameterCount)
{
    const HWND window = owner->containerWindow;
    if (window != 0 && GetPropW(window, (Text(eventName) + u"_Autox").c_str()) != nullptr) return;
    ShowEvent(owner, eventName, parameterCount);
}

}  // namespace

AutoxAnswer AutoxSession::Enumerate(const Text& command)
{
    ObjectEnumeration* items = AutomationOpenEnumeration(current_, command);
    if (items == nullptr) return {};
    int count = 0;
    while (VARIANT* item = EnumerationNextVariant(items)) {
        out_ << JsonLine({{"item", ++count}, {"value", Described(*item)}}) << '\n';
        VariantClear(item);
        CoTaskMemFree(item);
    }
    EnumerationRelease(items);
    return {std::nullopt, std::to_string(count)};
}

AutoxAnswer AutoxSession::Watch(const Text& eventName, bool on)
{
    eventOutput = &out_;
    const bool everything = eventName == u"*";
    const auto handler = reinterpret_cast<EventHandler>(everything ? ShowAnyEvent : ShowNamedEvent);
    const HRESULT hr =
        AutomationAttachEventHandler(current_, everything ? u"" : eventName, on ? handler : nullptr, RETURN_NONE);
    return {hr};
}
