#include "platform/com/connection_points.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

#include "platform/com/interface_ref.h"
#include "platform/com/oleauto.h"
#include "tests/support/variant_values.h"

namespace {

constexpr IID IID_ClockEvents = {0x3C0E5A11, 0x2222, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x11}};
constexpr IID IID_AlarmEvents = {0x3C0E5A12, 0x2222, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x12}};
constexpr IID IID_Unrelated = {0x3C0E5A13, 0x2222, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x13}};
constexpr DISPID DISPID_TICK = 7;

std::atomic<int> liveObjects{0};

// An event source: an object that owns a ConnectionPoints for two outgoing interfaces.
class Clock final : public IUnknown {
public:
    Clock() { ++liveObjects; }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
        } else if (iid == IID_IConnectionPointContainer) {
            *object = static_cast<IConnectionPointContainer*>(&events);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    ULONG References() const { return references_; }

    static constexpr std::array<IID, 2> OUTGOING = {IID_ClockEvents, IID_AlarmEvents};
    ConnectionPoints events{*this, OUTGOING};

private:
    ~Clock() { --liveObjects; }
    std::atomic<ULONG> references_{1};
};

// A sink that answers the IIDs it is given and runs `onEvent` for each event it hears.
class Sink final : public IDispatch {
public:
    explicit Sink(std::vector<IID> answers) : answers_(std::move(answers)) { ++liveObjects; }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        bool answered = iid == IID_IUnknown || iid == IID_IDispatch;
        for (const IID& answer : answers_) answered = answered || iid == answer;
        if (!answered) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    ULONG References() const { return references_; }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override
    {
        EXPECT_EQ(member, DISPID_TICK);
        EXPECT_TRUE(iid == IID_NULL);
        EXPECT_EQ(flags, DISPATCH_METHOD);
        ++heard;
        if (result != nullptr) {
            EXPECT_EQ(result->vt, VT_EMPTY);
            VariantCopy(result, &answer);
        }
        if (onEvent) onEvent(*params);
        return S_OK;
    }

    int heard = 0;
    std::function<void(DISPPARAMS&)> onEvent;
    VARIANT answer{};  // what the sink answers when the source wants a result

private:
    ~Sink()
    {
        VariantClear(&answer);
        --liveObjects;
    }
    std::vector<IID> answers_;
    std::atomic<ULONG> references_{1};
};

class ConnectionPointsTest : public testing::Test {
protected:
    void SetUp() override
    {
        liveBefore_ = liveObjects.load();
        clock_ = new Clock();
    }
    void TearDown() override
    {
        if (clock_ != nullptr) clock_->Release();
        EXPECT_EQ(liveObjects.load(), liveBefore_);  // every reference given back
    }

    InterfaceRef<IConnectionPoint> Point(REFIID iid)
    {
        InterfaceRef<IConnectionPoint> point;
        EXPECT_EQ(clock_->events.FindConnectionPoint(iid, point.Receive()), S_OK);
        return point;
    }
    int Tick()
    {
        VARIANT argument = I4Value(12);
        return clock_->events.Raise(IID_ClockEvents, DISPID_TICK, {&argument, 1});
    }

    Clock* clock_ = nullptr;
    int liveBefore_ = 0;
};

TEST_F(ConnectionPointsTest, AdvisedSinksHearEventsUntilTheyUnadvise)
{
    auto point = Point(IID_ClockEvents);
    Sink* first = new Sink({IID_ClockEvents});
    Sink* second = new Sink({IID_ClockEvents, IID_AlarmEvents});
    first->onEvent = [](DISPPARAMS& params) {
        ASSERT_EQ(params.cArgs, 1u);
        EXPECT_EQ(params.cNamedArgs, 0u);
        EXPECT_EQ(params.rgvarg[0].vt, VT_I4);
        EXPECT_EQ(params.rgvarg[0].lVal, 12);
    };

    EXPECT_FALSE(clock_->events.HasSinks(IID_ClockEvents));
    EXPECT_EQ(Tick(), 0);
    DWORD firstCookie = 0, secondCookie = 0;
    ASSERT_EQ(point->Advise(first, &firstCookie), S_OK);
    ASSERT_EQ(point->Advise(second, &secondCookie), S_OK);
    EXPECT_NE(firstCookie, 0u);
    EXPECT_NE(secondCookie, 0u);
    EXPECT_NE(firstCookie, secondCookie);
    EXPECT_EQ(first->References(), 2u);  // the point keeps one
    EXPECT_TRUE(clock_->events.HasSinks(IID_ClockEvents));
    EXPECT_FALSE(clock_->events.HasSinks(IID_AlarmEvents));
    EXPECT_FALSE(clock_->events.HasSinks(IID_Unrelated));

    EXPECT_EQ(Tick(), 2);
    EXPECT_EQ(clock_->events.Raise(IID_AlarmEvents, DISPID_TICK, {}), 0);
    EXPECT_EQ(clock_->events.Raise(IID_Unrelated, DISPID_TICK, {}), 0);
    EXPECT_EQ(first->heard, 1);
    EXPECT_EQ(second->heard, 1);

    EXPECT_EQ(point->Unadvise(firstCookie), S_OK);
    EXPECT_EQ(first->References(), 1u);
    EXPECT_EQ(point->Unadvise(firstCookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(Tick(), 1);
    EXPECT_EQ(first->heard, 1);
    EXPECT_EQ(second->heard, 2);

    clock_->events.DisconnectAll();
    EXPECT_FALSE(clock_->events.HasSinks(IID_ClockEvents));
    EXPECT_EQ(second->References(), 1u);
    EXPECT_EQ(point->Unadvise(secondCookie), CONNECT_E_NOCONNECTION);
    first->Release();
    second->Release();
}

TEST_F(ConnectionPointsTest, AdviseRefusesWhatItCannotConnect)
{
    auto point = Point(IID_ClockEvents);
    Sink* alarmOnly = new Sink({IID_AlarmEvents});
    const struct {
        const char* what;
        IUnknown* sink;
        bool wantCookie;
        HRESULT hr;
    } cases[] = {
        {"a sink without the outgoing interface", alarmOnly, true, CONNECT_E_CANNOTCONNECT},
        {"no sink", nullptr, true, E_POINTER},
        {"no cookie", alarmOnly, false, E_POINTER},
    };
    for (const auto& c : cases) {
        DWORD cookie = 99;
        EXPECT_EQ(point->Advise(c.sink, c.wantCookie ? &cookie : nullptr), c.hr) << c.what;
        if (c.wantCookie) {
            EXPECT_EQ(cookie, 0u) << c.what;
        }
    }
    EXPECT_EQ(alarmOnly->References(), 1u);
    EXPECT_FALSE(clock_->events.HasSinks(IID_ClockEvents));
    alarmOnly->Release();
}

TEST_F(ConnectionPointsTest, ASinkMayUnadviseDuringTheEvent)
{
    auto point = Point(IID_ClockEvents);
    // The point holds the only references, so a sink that unadvises itself would be gone in
    // the middle of its own handler if the event did not hold one too.
    Sink* quitter = new Sink({IID_ClockEvents});
    Sink* other = new Sink({IID_ClockEvents});
    DWORD quitterCookie = 0, otherCookie = 0;
    ASSERT_EQ(point->Advise(quitter, &quitterCookie), S_OK);
    ASSERT_EQ(point->Advise(other, &otherCookie), S_OK);
    int liveDuringHandler = 0;
    quitter->onEvent = [&](DISPPARAMS&) {
        EXPECT_EQ(point->Unadvise(quitterCookie), S_OK);
        EXPECT_EQ(point->Unadvise(otherCookie), S_OK);
        liveDuringHandler = liveObjects.load();
    };
    quitter->Release();
    other->Release();
    const int liveBefore = liveObjects.load();

    EXPECT_EQ(Tick(), 2);  // whoever was connected when the event started hears it
    EXPECT_EQ(liveDuringHandler, liveBefore);
    EXPECT_EQ(liveObjects.load(), liveBefore - 2);  // both let go once the event is over
    EXPECT_EQ(Tick(), 0);
}

TEST_F(ConnectionPointsTest, SinksWriteThroughByReferenceArguments)
{
    auto point = Point(IID_ClockEvents);
    Sink* canceller = new Sink({IID_ClockEvents});
    Sink* reader = new Sink({IID_ClockEvents});
    std::vector<VARIANT_BOOL> seen;
    canceller->onEvent = [](DISPPARAMS& params) { *params.rgvarg[0].pboolVal = VARIANT_TRUE; };
    reader->onEvent = [&](DISPPARAMS& params) { seen.push_back(*params.rgvarg[0].pboolVal); };
    DWORD cookies[2];
    ASSERT_EQ(point->Advise(canceller, &cookies[0]), S_OK);
    ASSERT_EQ(point->Advise(reader, &cookies[1]), S_OK);

    VARIANT_BOOL cancel = VARIANT_FALSE;
    std::array<VARIANT, 2> arguments{};  // last first: (value, Cancel)
    arguments[0].vt = VT_BYREF | VT_BOOL;
    arguments[0].pboolVal = &cancel;
    arguments[1] = I4Value(3);
    EXPECT_EQ(clock_->events.Raise(IID_ClockEvents, DISPID_TICK, arguments), 2);
    EXPECT_EQ(cancel, VARIANT_TRUE);
    EXPECT_EQ(seen, std::vector<VARIANT_BOOL>{VARIANT_TRUE});  // later sinks see what earlier ones wrote
    canceller->Release();
    reader->Release();
}

TEST_F(ConnectionPointsTest, TheLastSinkThatAnswersGivesTheResult)
{
    auto point = Point(IID_ClockEvents);
    std::vector<Sink*> sinks = {new Sink({IID_ClockEvents}), new Sink({IID_ClockEvents}), new Sink({IID_ClockEvents})};
    for (Sink* sink : sinks) {
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    }
    VARIANT result = I4Value(7);
    EXPECT_EQ(clock_->events.Raise(IID_ClockEvents, DISPID_TICK, {}, &result), 3);
    EXPECT_EQ(result.vt, VT_I4);  // nobody answered: left as it was
    EXPECT_EQ(result.lVal, 7);

    sinks[0]->answer = TextValue(u"first");  // released when a later answer replaces it
    sinks[1]->answer = TextValue(u"second");
    EXPECT_EQ(clock_->events.Raise(IID_ClockEvents, DISPID_TICK, {}, &result), 3);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(Text(result.bstrVal), u"second");
    VariantClear(&result);
    for (Sink* sink : sinks) sink->Release();
}

TEST_F(ConnectionPointsTest, EnumeratesItsPointsInOrder)
{
    InterfaceRef<IConnectionPointContainer> container;
    ASSERT_EQ(clock_->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid()), S_OK);
    InterfaceRef<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.Receive()), S_OK);

    auto interfaceOf = [](IConnectionPoint* point) {
        IID iid = IID_NULL;
        EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
        point->Release();
        return iid;
    };
    IConnectionPoint* fetched[3] = {};
    ULONG count = 99;
    ASSERT_EQ(points->Next(1, fetched, nullptr), S_OK);
    EXPECT_TRUE(interfaceOf(fetched[0]) == IID_ClockEvents);

    InterfaceRef<IEnumConnectionPoints> clone;
    ASSERT_EQ(points->Clone(clone.Receive()), S_OK);
    EXPECT_EQ(points->Next(3, fetched, &count), S_FALSE);  // one of three was left
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(interfaceOf(fetched[0]) == IID_AlarmEvents);
    EXPECT_EQ(points->Next(1, fetched, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(points->Next(2, fetched, nullptr), E_INVALIDARG);

    ASSERT_EQ(clone->Next(1, fetched, &count), S_OK);  // the clone went on from where it was made
    EXPECT_TRUE(interfaceOf(fetched[0]) == IID_AlarmEvents);

    EXPECT_EQ(points->Reset(), S_OK);
    EXPECT_EQ(points->Skip(1), S_OK);
    ASSERT_EQ(points->Next(1, fetched, &count), S_OK);
    EXPECT_TRUE(interfaceOf(fetched[0]) == IID_AlarmEvents);
    EXPECT_EQ(points->Reset(), S_OK);
    EXPECT_EQ(points->Skip(3), S_FALSE);
    EXPECT_EQ(points->Next(1, fetched, &count), S_FALSE);

    InterfaceRef<IConnectionPoint> none;
    EXPECT_EQ(container->FindConnectionPoint(IID_Unrelated, none.Receive()), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(none.Get(), nullptr);
}

TEST_F(ConnectionPointsTest, APointOutlivesItsOwner)
{
    auto point = Point(IID_AlarmEvents);
    InterfaceRef<IConnectionPointContainer> container;
    ASSERT_EQ(point->GetConnectionPointContainer(container.Receive()), S_OK);
    EXPECT_EQ(static_cast<void*>(container.Get()), static_cast<void*>(&clock_->events));
    EXPECT_EQ(clock_->References(), 2u);  // the container's references are the owner's
    container.Reset();
    IEnumConnections* connections = nullptr;
    EXPECT_EQ(point->EnumConnections(&connections), E_NOTIMPL);

    Sink* sink = new Sink({IID_AlarmEvents});
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    clock_->Release();
    clock_ = nullptr;
    EXPECT_EQ(sink->References(), 1u);  // the owner let go of its sinks when it went

    EXPECT_EQ(point->GetConnectionPointContainer(container.Receive()), E_UNEXPECTED);
    EXPECT_EQ(container.Get(), nullptr);
    EXPECT_EQ(point->Advise(sink, &cookie), E_UNEXPECTED);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    IID iid = IID_NULL;
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(iid == IID_AlarmEvents);
    sink->Release();
}

TEST_F(ConnectionPointsTest, TheOwnerStaysWhileItsEventRuns)
{
    auto point = Point(IID_ClockEvents);
    Sink* sink = new Sink({IID_ClockEvents});
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    int liveDuringHandler = 0;
    Clock* clock = clock_;
    sink->onEvent = [&](DISPPARAMS&) {
        clock->Release();  // the client's last reference
        liveDuringHandler = liveObjects.load();
    };
    clock_ = nullptr;
    const int liveBefore = liveObjects.load();
    VARIANT argument = I4Value(1);
    EXPECT_EQ(clock->events.Raise(IID_ClockEvents, DISPID_TICK, {&argument, 1}), 1);
    EXPECT_EQ(liveDuringHandler, liveBefore);
    EXPECT_EQ(liveObjects.load(), liveBefore - 1);  // the clock went once its event was over
    EXPECT_EQ(sink->References(), 1u);
    sink->Release();
}

}  // namespace
