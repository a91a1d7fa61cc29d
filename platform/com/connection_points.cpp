#include "platform/com/connection_points.h"

#include <algorithm>
#include <utility>

#include "platform/com/interface_ref.h"
#include "platform/com/oleauto.h"
#include "platform/com/unknown_object.h"

// One outgoing interface's connections. The container holds one reference on each point; a client
// may hold more, so a point can outlive its container, which detaches it when it goes.
class ConnectionPoints::Point final : public UnknownObject<IConnectionPoint, IID_IConnectionPoint> {
public:
    Point(ConnectionPoints& container, const IID& outgoing) : container_(&container), outgoing_(outgoing) {}

    const IID& Outgoing() const { return outgoing_; }
    bool HasSinks() const { return !connections_.empty(); }

    // The sinks connected now, each with a reference of the caller's.
    std::vector<InterfaceRef<IDispatch>> Sinks() const
    {
        std::vector<InterfaceRef<IDispatch>> sinks;
        sinks.reserve(connections_.size());
        for (const Connection& connection : connections_) {
            connection.sink->AddRef();
            sinks.emplace_back(connection.sink);
        }
        return sinks;
    }

    void DisconnectAll()
    {
        // Taken out of the list first: a sink's final Release may reach back into this point.
        const std::vector<Connection> dropped = std::exchange(connections_, {});
        for (const Connection& connection : dropped) connection.sink->Release();
    }

    // The container is going away: nothing of it may be reached from here on.
    void Detach()
    {
        container_ = nullptr;
        DisconnectAll();
    }


    HRESULT GetConnectionInterface(IID* iid) override
    {
        if (iid == nullptr) return E_POINTER;
        *iid = outgoing_;
        return S_OK;
    }

    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (container == nullptr) return E_POINTER;
        *container = nullptr;
        if (container_ == nullptr) return E_UNEXPECTED;
        container_->AddRef();
        *container = container_;
        return S_OK;
    }

    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (cookie == nullptr) return E_POINTER;
        *cookie = 0;
        if (sink == nullptr) return E_POINTER;
        // A point whose owner is gone raises nothing any more; connecting to it would only keep
        // the sink alive for nothing.
        if (container_ == nullptr) return E_UNEXPECTED;
        void* connected = nullptr;
        if (FAILED(sink->QueryInterface(outgoing_, &connected)) || connected == nullptr) return CONNECT_E_CANNOTCONNECT;
        // An outgoing interface is a dispatch interface, so what the sink hands out is its IDispatch.
        const DWORD given = NextCookie();
        connections_.push_back({given, static_cast<IDispatch*>(connected)});
        *cookie = given;
        return S_OK;
    }

    HRESULT Unadvise(DWORD cookie) override
    {
        const auto found = std::find_if(connections_.begin(), connections_.end(),
                                        [&](const Connection& connection) { return connection.cookie == cookie; });
        if (found == connections_.end()) return CONNECT_E_NOCONNECTION;
        IDispatch* sink = found->sink;
        connections_.erase(found);
        sink->Release();
        return S_OK;
    }

    HRESULT EnumConnections(IEnumConnections** connections) override
    {
        if (connections != nullptr) *connections = nullptr;
        return E_NOTIMPL;
    }

private:
    struct Connection {
        DWORD cookie;
        IDispatch* sink;  // one reference
    };

    ~Point() override { DisconnectAll(); }

    // Never 0, which callers take for "not connected", and never one still in use, even after
    // the counter has gone round.
    DWORD NextCookie()
    {
        auto inUse = [&](DWORD cookie) {
            return std::any_of(connections_.begin(), connections_.end(),
                               [&](const Connection& connection) { return connection.cookie == cookie; });
        };
        while (nextCookie_ == 0 || inUse(nextCookie_)) ++nextCookie_;
        return nextCookie_++;
    }

    ConnectionPoints* container_;  // null once the container has gone
    IID outgoing_;
    std::vector<Connection> connections_;
    DWORD nextCookie_ = 1;
};

namespace {

// The points of a container in their order, from a position on.
class PointEnumerator final : public UnknownObject<IEnumConnectionPoints, IID_IEnumConnectionPoints> {
public:
    PointEnumerator(std::vector<InterfaceRef<IConnectionPoint>> points, std::size_t position)
        : points_(std::move(points)), position_(position)
    {
    }


    HRESULT Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override
    {
        if (fetched != nullptr) *fetched = 0;
        if (count == 0) return S_OK;
        if (points == nullptr) return E_POINTER;
        if (fetched == nullptr && count != 1) return E_INVALIDARG;
        ULONG given = 0;
        for (; given < count && position_ < points_.size(); ++given, ++position_) {
            points[given] = points_[position_].Get();
            points[given]->AddRef();
        }
        if (fetched != nullptr) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override
    {
        const std::size_t left = points_.size() - position_;
        position_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }

    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }

    HRESULT Clone(IEnumConnectionPoints** copy) override
    {
        if (copy == nullptr) return E_POINTER;
        std::vector<InterfaceRef<IConnectionPoint>> points;
        for (const auto& point : points_) {
            point->AddRef();
            points.emplace_back(point.Get());
        }
        *copy = new PointEnumerator(std::move(points), position_);
        return S_OK;
    }

private:
    std::vector<InterfaceRef<IConnectionPoint>> points_;
    std::size_t position_;
};

}  // namespace

ConnectionPoints::ConnectionPoints(IUnknown& outer, std::span<const IID> outgoing) : outer_(outer)
{
    points_.reserve(outgoing.size());
    for (const IID& iid : outgoing) points_.push_back(new Point(*this, iid));
}

ConnectionPoints::~ConnectionPoints()
{
    for (Point* point : points_) {
        point->Detach();
        point->Release();
    }
}

HRESULT ConnectionPoints::QueryInterface(REFIID iid, void** object)
{
    return outer_.QueryInterface(iid, object);
}

ULONG ConnectionPoints::AddRef()
{
    return outer_.AddRef();
}

ULONG ConnectionPoints::Release()
{
    return outer_.Release();
}

HRESULT ConnectionPoints::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (points == nullptr) return E_POINTER;
    std::vector<InterfaceRef<IConnectionPoint>> held;
    for (Point* point : points_) {
        point->AddRef();
        held.emplace_back(point);
    }
    *points = new PointEnumerator(std::move(held), 0);
    return S_OK;
}

HRESULT ConnectionPoints::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    Point* found = Find(iid);
    if (found == nullptr) return CONNECT_E_NOCONNECTION;
    found->AddRef();
    *point = found;
    return S_OK;
}

int ConnectionPoints::Raise(REFIID outgoing, DISPID member, std::span<VARIANT> arguments, VARIANT* result)
{
    Point* point = Find(outgoing);
    if (point == nullptr || !point->HasSinks()) return 0;
    // A sink may let go of the owner's last reference from inside its handler; the owner, and
    // with it this container, stays until the event has reached every sink.
    IUnknown& outer = outer_;
    outer.AddRef();
    int called = 0;
    {
        const std::vector<InterfaceRef<IDispatch>> sinks = point->Sinks();
        DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
        for (const auto& sink : sinks) {
            VARIANT answer{};  // VT_EMPTY
            // What a sink's Invoke returns is its own business: every sink hears the event.
            sink->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &params, result != nullptr ? &answer : nullptr, nullptr,
                         nullptr);
            if (answer.vt != VT_EMPTY) {
                VariantClear(result);
                *result = answer;
            }
            ++called;
        }
    }
    outer.Release();  // may end the owner and this container: nothing of them is touched after it
    return called;
}

bool ConnectionPoints::HasSinks(REFIID outgoing) const
{
    const Point* point = Find(outgoing);
    return point != nullptr && point->HasSinks();
}

void ConnectionPoints::DisconnectAll()
{
    for (Point* point : points_) point->DisconnectAll();
}

ConnectionPoints::Point* ConnectionPoints::Find(REFIID outgoing) const
{
    const auto found =
        std::find_if(points_.begin(), points_.end(), [&](const Point* point) { return point->Outgoing() == outgoing; });
    return found == points_.end() ? nullptr : *found;
}
