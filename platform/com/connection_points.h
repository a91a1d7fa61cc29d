// Outgoing interfaces of a server object: its connection points and how it raises events.
//
// A server object that raises events owns one ConnectionPoints, answers QueryInterface for
// IConnectionPointContainer with it, and calls Raise for each event. Advise asks the sink for the
// point's outgoing interface (CONNECT_E_CANNOTCONNECT when it does not answer), keeps that
// reference and hands out a cookie (never 0); Unadvise with an unknown cookie gives
// CONNECT_E_NOCONNECTION. Raise calls IDispatch::Invoke (DISPATCH_METHOD) of every sink connected
// at the moment the event starts, holding a reference on each during its call, so a sink may
// unadvise itself, or others, from inside its handler.
//
// The container and its points belong to the owner's thread, as the owner does; sinks may call
// back into the owner from their handlers, so nothing here is locked across a call to a sink. A
// point is reference counted on its own and may outlive its owner: the container detaches its
// points when it goes, after which GetConnectionPointContainer and Advise give E_UNEXPECTED.
#pragma once

#include <span>
#include <vector>

#include "platform/com/interfaces.h"

class ConnectionPoints final : public IConnectionPointContainer {
public:
    // `outer` is the object the container belongs to: the container's references and its
    // QueryInterface are the outer object's. One point per outgoing interface, in this order.
    ConnectionPoints(IUnknown& outer, std::span<const IID> outgoing);
    ~ConnectionPoints();
    ConnectionPoints(const ConnectionPoints&) = delete;
    ConnectionPoints& operator=(const ConnectionPoints&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Points in the order given at construction.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    // CONNECT_E_NOCONNECTION for an interface that is not one of the outgoing ones.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // Raises event `member` on every sink of `outgoing` with `arguments` (last first, as in
    // DISPPARAMS; by-reference ones are passed as they are, so what the sinks write lands in the
    // caller's variables). Returns the number of sinks called. The event holds a reference on
    // the owner while it runs (a sink may let go of the last other one), so the owner's
    // destructor must not raise events.
    // With `result`, each sink is offered an empty result VARIANT of its own: the last answer
    // that is not empty lands in `result` (releasing what an earlier answer left there); without
    // any answer `result` stays as it was. Without it, sinks get a null result.
    int Raise(REFIID outgoing, DISPID member, std::span<VARIANT> arguments, VARIANT* result = nullptr);
    // Whether any sink is connected to `outgoing`: a server skips building the arguments of an
    // event nobody listens to.
    bool HasSinks(REFIID outgoing) const;
    // Lets go of every sink (the owner is going away).
    void DisconnectAll();

private:
    class Point;
    Point* Find(REFIID outgoing) const;

    IUnknown& outer_;
    std::vector<Point*> points_;  // each owned, reference counted on its own
};
