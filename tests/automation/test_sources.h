// Small in-process classes for the enumeration, event and hosting tests: a collection of given
// values, an object that raises events through connection points, and a control that reads its
// host's ambient UserMode.
#pragma once

#include <vector>

#include "automation/automation.h"
#include "platform/com/connection_points.h"

// Members: _NewEnum (an enumerator over the items; an exception when told to fail).
class ValueCollection final : public DispatchObject {
public:
    explicit ValueCollection(std::vector<VARIANT> items, bool failing = false);
    HRESULT NewEnum(MemberCall& call);

private:
    ~ValueCollection() override;
    std::vector<VARIANT> items_;
    bool failing_;
};

// The outgoing interface the library describes, and one it does not.
extern const IID IID_ISourceEvents;
extern const IID IID_IUndescribedEvents;
constexpr DISPID DISPID_PINGED = 1;
constexpr DISPID DISPID_BEFORE_CHANGE = 2;
constexpr DISPID DISPID_QUESTION = 3;

// Members: Ping(value) raises Pinged(value); Change(value) raises BeforeChange(value, Cancel by
// reference) and takes the value unless a handler cancelled; Value; Ask() raises Question() and
// returns what the handlers answered; Name ("EventSource"). Connection points: the undescribed
// interface first, then ISourceEvents.
class EventSource final : public DispatchObject {
public:
    EventSource();
    static int Live();
    ConnectionPoints& Points() { return points_; }

    HRESULT Ping(MemberCall& call);
    HRESULT Change(MemberCall& call);
    HRESULT GetValue(MemberCall& call);
    HRESULT Ask(MemberCall& call);
    HRESULT GetName(MemberCall& call);

protected:
    IUnknown* FindInterface(REFIID iid) override;

private:
    ~EventSource() override;
    ConnectionPoints points_;
    VARIANT value_;
};

// A control: UserMode is the ambient property of its site (Empty without a site); Name.
class Gadget final : public DispatchObject, public IObjectWithSite {
public:
    Gadget();
    static int Live();
    HRESULT QueryInterface(REFIID iid, void** object) override { return DispatchObject::QueryInterface(iid, object); }
    ULONG AddRef() override { return DispatchObject::AddRef(); }
    ULONG Release() override { return DispatchObject::Release(); }
    HRESULT SetSite(IUnknown* site) override;
    HRESULT GetSite(REFIID iid, void** site) override;

    HRESULT GetUserMode(MemberCall& call);
    HRESULT GetName(MemberCall& call);

protected:
    IUnknown* FindInterface(REFIID iid) override;

private:
    ~Gadget() override;
    IUnknown* site_ = nullptr;
};

constexpr const char16_t* EVENT_SOURCE_PROGID = u"Certledger.TestEventSource";
constexpr const char16_t* GADGET_PROGID = u"Certledger.TestGadget";
// Registers both classes under their ProgIDs (once per process).
void RegisterTestSources();
