#include "tests/automation/test_sources.h"

#include <atomic>

#include "platform/com/registry.h"
#include "platform/com/variant_enumerator.h"

const IID IID_ISourceEvents = {0x3C2D1E10, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x10}};
const IID IID_IUndescribedEvents = {0x3C2D1E11, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x11}};

namespace {

constexpr IID IID_IValueCollection = {0x3C2D1E12, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x12}};
constexpr IID IID_IEventSource = {0x3C2D1E13, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x13}};
constexpr IID IID_IGadget = {0x3C2D1E14, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x14}};
constexpr GUID LIBID_SOURCES = {0x3C2D1E15, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x15}};
constexpr CLSID CLSID_EventSource = {0x3C2D1E16, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x16}};
constexpr CLSID CLSID_Gadget = {0x3C2D1E17, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x17}};
constexpr IID OUTGOING[] = {IID_IUndescribedEvents, IID_ISourceEvents};

std::atomic<int> liveSources{0};
std::atomic<int> liveGadgets{0};

TypeLibrary& SourcesLibrary()
{
    static TypeLibrary library(
        u"SourcesLibrary", LIBID_SOURCES,
        {
            DispatchMembers<ValueCollection>()
                .Method(u"_NewEnum", DISPID_NEWENUM, {}, VT_UNKNOWN, &ValueCollection::NewEnum)
                .Interface(u"IValueCollection", IID_IValueCollection),
            DispatchMembers<EventSource>()
                .Method(u"Ping", 1, {Param(u"value", VT_VARIANT)}, VT_VOID, &EventSource::Ping)
                .Method(u"Change", 2, {Param(u"value", VT_VARIANT)}, VT_VOID, &EventSource::Change)
                .Get(u"Value", DISPID_VALUE, {}, VT_VARIANT, &EventSource::GetValue)
                .Method(u"Ask", 3, {}, VT_VARIANT, &EventSource::Ask)
                .Get(u"Name", 4, {}, VT_BSTR, &EventSource::GetName)
                .Interface(u"IEventSource", IID_IEventSource),
            DispatchInterface{u"ISourceEvents",
                              IID_ISourceEvents,
                              {Event(u"Pinged", DISPID_PINGED, {Param(u"value", VT_VARIANT)}),
                               Event(u"BeforeChange", DISPID_BEFORE_CHANGE,
                                     {Param(u"value", VT_VARIANT), RefParam(u"Cancel", VT_BOOL)}),
                               Event(u"Question", DISPID_QUESTION, {})}},
            DispatchMembers<Gadget>()
                .Get(u"UserMode", 1, {}, VT_VARIANT, &Gadget::GetUserMode)
                .Get(u"Name", 2, {}, VT_BSTR, &Gadget::GetName)
                .Interface(u"IGadget", IID_IGadget),
        });
    return library;
}

HRESULT SetText(VARIANT& result, TextView text)
{
    result.vt = VT_BSTR;
    result.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return result.bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

template <class Class>
void Register(const char16_t* progId, REFCLSID clsid)
{
    IClassFactory* factory = NewClassFactory([](REFIID iid, void** object) {
        auto* made = new Class();
        const HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    });
    RegisterInprocServer(progId, clsid, factory);
    factory->Release();
}

}  // namespace

ValueCollection::ValueCollection(std::vector<VARIANT> items, bool failing)
    : DispatchObject(SourcesLibrary().TypeInfoOf(IID_IValueCollection)), items_(std::move(items)), failing_(failing)
{
}

ValueCollection::~ValueCollection()
{
    for (VARIANT& item : items_) VariantClear(&item);
}

HRESULT ValueCollection::NewEnum(MemberCall& call)
{
    if (failing_) return call.Raise(u"The collection is not available.", u"ValueCollection");
    IEnumVARIANT* enumerator = NewVariantEnumerator(items_);
    if (enumerator == nullptr) return E_OUTOFMEMORY;
    call.Result().vt = VT_UNKNOWN;
    call.Result().punkVal = enumerator;
    return S_OK;
}

EventSource::EventSource()
    : DispatchObject(SourcesLibrary().TypeInfoOf(IID_IEventSource)), points_(*static_cast<IDispatch*>(this), OUTGOING)
{
    VariantInit(&value_);
    ++liveSources;
}

EventSource::~EventSource()
{
    VariantClear(&value_);
    --liveSources;
}

int EventSource::Live()
{
    return liveSources.load();
}

IUnknown* EventSource::FindInterface(REFIID iid)
{
    return iid == IID_IConnectionPointContainer ? &points_ : nullptr;
}

HRESULT EventSource::Ping(MemberCall& call)
{
    VARIANT argument;
    VariantInit(&argument);
    VariantCopy(&argument, &call.Argument(0));
    points_.Raise(IID_ISourceEvents, DISPID_PINGED, std::span(&argument, 1));
    VariantClear(&argument);
    return S_OK;
}

HRESULT EventSource::Change(MemberCall& call)
{
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT arguments[2];  // last first: Cancel, value
    arguments[0].vt = VT_BYREF | VT_BOOL;
    arguments[0].pboolVal = &cancel;
    VariantInit(&arguments[1]);
    VariantCopy(&arguments[1], &call.Argument(0));
    points_.Raise(IID_ISourceEvents, DISPID_BEFORE_CHANGE, arguments);
    const HRESULT hr = cancel != VARIANT_FALSE ? S_OK : VariantCopy(&value_, &arguments[1]);
    VariantClear(&arguments[1]);
    return hr;
}

HRESULT EventSource::GetValue(MemberCall& call)
{
    return VariantCopy(&call.Result(), &value_);
}

HRESULT EventSource::Ask(MemberCall& call)
{
    points_.Raise(IID_ISourceEvents, DISPID_QUESTION, {}, &call.Result());
    return S_OK;
}

HRESULT EventSource::GetName(MemberCall& call)
{
    return SetText(call.Result(), u"EventSource");
}

Gadget::Gadget() : DispatchObject(SourcesLibrary().TypeInfoOf(IID_IGadget))
{
    ++liveGadgets;
}

Gadget::~Gadget()
{
    if (site_ != nullptr) site_->Release();
    --liveGadgets;
}

int Gadget::Live()
{
    return liveGadgets.load();
}

IUnknown* Gadget::FindInterface(REFIID iid)
{
    return iid == IID_IObjectWithSite ? static_cast<IObjectWithSite*>(this) : nullptr;
}

HRESULT Gadget::SetSite(IUnknown* site)
{
    if (site != nullptr) site->AddRef();
    if (site_ != nullptr) site_->Release();
    site_ = site;
    return S_OK;
}

HRESULT Gadget::GetSite(REFIID iid, void** site)
{
    if (site_ == nullptr) return E_FAIL;
    return site_->QueryInterface(iid, site);
}

HRESULT Gadget::GetUserMode(MemberCall& call)
{
    IDispatch* ambient = nullptr;
    if (site_ == nullptr || FAILED(site_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient))))
        return S_OK;
    DISPPARAMS none{};
    const HRESULT hr = ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                       &none, &call.Result(), nullptr, nullptr);
    ambient->Release();
    return hr;
}

HRESULT Gadget::GetName(MemberCall& call)
{
    return SetText(call.Result(), u"Gadget");
}

void RegisterTestSources()
{
    static const bool registered = [] {
        Register<EventSource>(EVENT_SOURCE_PROGID, CLSID_EventSource);
        Register<Gadget>(GADGET_PROGID, CLSID_Gadget);
        return true;
    }();
    (void)registered;
}
