#include <new>

#include "automation/error_state.h"
#include "automation/event_sink.h"
#include "automation/handler_properties.h"
#include "platform/com/interface_ref.h"

namespace {

// The connection point an attach uses: the point, its outgoing interface and that interface's
// type information.
struct FoundPoint {
    InterfaceRef<IConnectionPoint> point;
    IID outgoing{};
    InterfaceRef<ITypeInfo> typeInfo;
};

// The first point whose outgoing interface the object's type library describes.
HRESULT FirstDescribedPoint(IConnectionPointContainer* container, ITypeLib* library, FoundPoint& found)
{
    InterfaceRef<IEnumConnectionPoints> points;
    HRESULT hr = container->EnumConnectionPoints(points.Receive());
    if (FAILED(hr)) return hr;
    hr = points->Reset();
    if (FAILED(hr)) return hr;
    for (;;) {
        InterfaceRef<IConnectionPoint> point;
        hr = points->Next(1, point.Receive(), nullptr);
        if (hr != S_OK) return hr;  // S_FALSE when the points ran out
        if (SUCCEEDED(point->GetConnectionInterface(&found.outgoing)) &&
            SUCCEEDED(library->GetTypeInfoOfGuid(found.outgoing, found.typeInfo.Receive()))) {
            found.point = std::move(point);
            return S_OK;
        }
    }
}

HRESULT NamedPoint(IConnectionPointContainer* container, ITypeLib* library, const IID& outgoing, FoundPoint& found)
{
    InterfaceRef<IConnectionPoint> point;
    HRESULT hr = container->FindConnectionPoint(outgoing, point.Receive());
    if (FAILED(hr)) return hr;
    hr = point->GetConnectionInterface(&found.outgoing);
    if (FAILED(hr)) return hr;
    hr = library->GetTypeInfoOfGuid(outgoing, found.typeInfo.Receive());
    if (FAILED(hr)) return hr;
    found.point = std::move(point);
    return S_OK;
}

// Finds the connection point to use. An object without exactly one type information gives its
// count query's code and no point: there is nothing to describe its events with.
HRESULT FindPoint(IDispatch* dispatch, const IID* outgoing, FoundPoint& found)
{
    UINT count = 0;
    HRESULT hr = dispatch->GetTypeInfoCount(&count);
    if (FAILED(hr) || count != 1) return hr;
    InterfaceRef<ITypeInfo> objectType;
    hr = dispatch->GetTypeInfo(0, 0, objectType.Receive());
    if (FAILED(hr)) return hr;
    InterfaceRef<ITypeLib> library;
    hr = objectType->GetContainingTypeLib(library.Receive(), nullptr);
    if (FAILED(hr)) return hr;
    InterfaceRef<IConnectionPointContainer> container;
    hr = dispatch->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid());
    if (FAILED(hr)) return hr;
    return outgoing == nullptr ? FirstDescribedPoint(container.Get(), library.Get(), found)
                               : NamedPoint(container.Get(), library.Get(), *outgoing, found);
}

HRESULT Connect(AutomationObject* object, TextView eventName, EventHandler handler, std::int32_t returnType,
                const IID* outgoing)
{
    FoundPoint found;
    const HRESULT hr = FindPoint(object->dispatch, outgoing, found);
    if (!found.point) return hr;

    auto* sink = new (std::nothrow) EventSink();
    if (sink == nullptr) return E_OUTOFMEMORY;
    object->eventSink = sink;
    sink->typeInfo = found.typeInfo.Get();
    sink->typeInfo->AddRef();
    if (eventName.empty()) {
        sink->catchAllHandler = handler;
        sink->catchAllReturnType = returnType;
    } else {
        SetHandlerProperties(object->containerWindow, eventName, handler, returnType);
    }
    sink->connectionIid = found.outgoing;
    sink->owner = object;
    const HRESULT advised = found.point->Advise(sink, &sink->cookie);
    // From here the point holds the only reference; when Advise failed the sink goes at once and
    // undoes what it was given.
    sink->Release();
    return advised;
}

// Undoes the connection of the object's sink. The point lets go of the sink, whose last release
// removes the handler properties and clears the owner's eventSink.
HRESULT Disconnect(AutomationObject* object)
{
    EventSink* sink = object->eventSink;
    InterfaceRef<IConnectionPointContainer> container;
    HRESULT hr = object->dispatch->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid());
    if (FAILED(hr)) return hr;
    InterfaceRef<IConnectionPoint> point;
    hr = container->FindConnectionPoint(sink->connectionIid, point.Receive());
    if (FAILED(hr)) return hr;
    point->Unadvise(sink->cookie);
    return S_OK;
}

}  // namespace

HRESULT AttachEventHandler(AutomationObject* object, TextView eventName, EventHandler handler, std::int32_t returnType,
                           const IID* connectionIid)
{
    if (!eventName.empty() && object->containerWindow == 0) return RecordResult(E_FAIL);
    if (returnType < RETURN_NONE || returnType > RETURN_VARIANT) returnType = RETURN_NONE;
    if (eventName.empty() && returnType != RETURN_NONE) returnType = RETURN_VARIANT;

    EventSink* sink = object->eventSink;
    if (sink == nullptr)
        return RecordResult(handler != nullptr ? Connect(object, eventName, handler, returnType, connectionIid) : S_OK);
    if (eventName.empty()) {
        if (handler == nullptr) return RecordResult(Disconnect(object));
        sink->catchAllHandler = handler;
        sink->catchAllReturnType = returnType;
        return RecordResult(S_OK);
    }
    if (handler == nullptr) {
        RemoveHandlerProperties(object->containerWindow, eventName);
        return RecordResult(S_OK);
    }
    // A container window that is gone takes no handlers.
    return RecordResult(SetHandlerProperties(object->containerWindow, eventName, handler, returnType) ? S_OK : E_FAIL);
}

void DetachEventSink(AutomationObject* object)
{
    if (object->eventSink == nullptr) return;
    Disconnect(object);
    // Someone still holds the sink (an event being dispatched, a source that keeps its sinks): it
    // must not reach the record once it is freed.
    if (EventSink* sink = object->eventSink) {
        sink->owner = nullptr;
        object->eventSink = nullptr;
    }
}
