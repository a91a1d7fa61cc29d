// An in-process automation class for the automation tests, and a fixture that drives one through
// an AutomationObject. The Probe logs every Invoke it receives and counts its live instances, and
// it keeps a reference to every object it hands out, so that a walk that releases an interface
// twice or never shows in that object's reference count.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "tests/support/variant_values.h"

// One argument as Invoke received it.
struct LoggedArgument {
    VARTYPE vt;
    Text value;                    // converted to text (en-US, True/False); empty for interfaces
    const void* object = nullptr;  // an interface or by-reference argument, not referenced
    bool operator==(const LoggedArgument&) const = default;
};

struct LoggedInvoke {
    const IDispatch* target;
    DISPID member;
    WORD flags;
    std::vector<LoggedArgument> arguments;  // in rgvarg order: the last argument of the text first
    std::vector<DISPID> named;
    const VARIANT* rgvarg;
};

// Every Invoke that reached a Probe, oldest first.
std::vector<LoggedInvoke>& InvokeLog();

constexpr DISPID DISPID_CHILD = 1;
constexpr DISPID DISPID_OBJECT = 2;
constexpr DISPID DISPID_CELLS = 3;
constexpr DISPID DISPID_OPEN = 4;
constexpr DISPID DISPID_ECHO = 5;
constexpr DISPID DISPID_FAIL = 6;

// Members: Value (the default member: get, put and putref of any value), Child (a new Probe whose
// Value is "child"), Object (what SetObject gave; Nothing at first), Cells(row, column) get and
// put, Open(filename) (a new Probe whose Value is the file name), Echo(value) (its argument) and
// Fail([description], [deferred]) (an exception carrying the description, filled in at once or
// deferred).
class Probe final : public DispatchObject {
public:
    Probe();
    static int Live();

    void SetValue(const VARIANT& value);
    // The Probe keeps a reference of its own to `object`; null is Nothing.
    void SetObject(IDispatch* object);
    // The objects Child and Open handed out, each still referenced once by this Probe.
    const std::vector<Probe*>& Children() const { return children_; }
    ULONG References();

    HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;

    HRESULT GetValue(MemberCall& call);
    HRESULT PutValue(MemberCall& call);
    HRESULT GetChild(MemberCall& call);
    HRESULT GetObject(MemberCall& call);
    HRESULT GetCells(MemberCall& call);
    HRESULT PutCells(MemberCall& call);
    HRESULT Open(MemberCall& call);
    HRESULT Echo(MemberCall& call);
    HRESULT Fail(MemberCall& call);

private:
    ~Probe() override;
    HRESULT HandOut(Probe* made, const VARIANT& value, MemberCall& call);

    VARIANT value_;
    IDispatch* object_ = nullptr;
    std::vector<Probe*> children_;
    std::map<std::pair<LONG, LONG>, VARIANT> cells_;
};

// A root Probe wrapped in an AutomationObject (which holds one reference; the fixture holds
// another). At the end every object the walk met is referenced only by its parent, every Probe
// is gone and no AutomationObject is left alive.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Releases the fixture's record early; the test then owns none.
    void ReleaseObject();

    Probe* root = nullptr;
    AutomationObject* object = nullptr;
    std::int64_t liveObjectsBefore = 0;
};
