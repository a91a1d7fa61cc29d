/*
 * Checks how a class name turns into an automation record: the lookup by ProgID or CLSID text, the
 * interfaces requested from the class factory, the error recorded on failure and the references
 * left afterwards. The registered factories log each requested interface in one shared list, which
 * the tests compare with the expected sequence. An empty list therefore proves that a call failed
 * before it reached a factory. Teardown compares object counts with those taken at setup and
 * checks that no factory reference was kept.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/automation/test_classes.h"

namespace {

constexpr CLSID CLSID_PROBE = {0x3C2D1E10, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x10}};
constexpr CLSID CLSID_PROBE_VIA_UNKNOWN = {0x3C2D1E11, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x11}};
constexpr CLSID CLSID_NO_DISPATCH = {0x3C2D1E12, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x12}};
// Well formed but deliberately never passed to Register, so that parsing succeeds and the class
// lookup fails.
constexpr CLSID CLSID_NOT_REGISTERED = {0x3C2D1E13, 0x5A5A, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x13}};

// Expected for two different codes: text that names no class, and a valid CLSID that has no
// registration.
const Text INVALID_CLASS =
    u"Invalid progID/CLSID. Check your spelling of the programmatic identifier. Also check that "
    u"the component / ActiveX control has been registered.";

// The interfaces the factories were asked for, in order.
std::vector<IID>& Requests()
{
    // One list serves all factories and threads without a lock. The test that creates objects on a
    // second thread reads it only after the join.
    static std::vector<IID> requests;
    return requests;
}

HRESULT MakeProbe(REFIID iid, void** object)
{
    auto* made = new Probe();
    const HRESULT hr = made->QueryInterface(iid, object);
    // Drops the creation reference. After a successful QueryInterface the caller holds the only
    // one left; after a failed one this destroys the object.
    made->Release();
    return hr;
}

void Register(const char16_t* progId, REFCLSID clsid, HRESULT (*create)(REFIID, void**))
{
    IClassFactory* factory = NewClassFactory([create](REFIID iid, void** object) {
        // Logged before the factory decides, so refused requests appear in the list too.
        Requests().push_back(iid);
        return create(iid, object);
    });
    ASSERT_EQ(RegisterInprocServer(progId, clsid, factory), S_OK);
    // The registry holds its own reference from here on, which ExtraFactoryReferences subtracts.
    factory->Release();
}

// The references to the class's factory besides the registry's own.
ULONG ExtraFactoryReferences(REFCLSID clsid)
{
    IClassFactory* factory = nullptr;
    if (FAILED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory))))
        return 0;
    // Release returns the count that remains once the reference just obtained is given back. If
    // only the registry's is left, that is 1 - 1 = 0.
    return factory->Release() - 1;
}

Text ClsidText(REFCLSID clsid)
{
    // A GUID in braces takes 38 characters, and the terminator makes 39.
    OLECHAR text[39];
    StringFromGUID2(clsid, text, 39);
    return text;
}

class CreateObject : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Register(u"CertLedger.Probe", CLSID_PROBE, MakeProbe);
        // Hands out IDispatch only to QueryInterface on the object made for IUnknown.
        Register(u"CertLedger.ProbeViaUnknown", CLSID_PROBE_VIA_UNKNOWN, [](REFIID iid, void** object) {
            return iid == IID_IDispatch ? E_NOINTERFACE : MakeProbe(iid, object);
        });
        // Refuses every interface, so the second request, for IUnknown, fails as well.
        Register(u"CertLedger.NoDispatch", CLSID_NO_DISPATCH, [](REFIID, void**) -> HRESULT { return E_NOINTERFACE; });
    }
    void SetUp() override
    {
        CoInitialize(nullptr);
        Requests().clear();
        // Leaks are measured against this baseline, not against zero, so objects already alive do
        // not fail the test.
        liveBefore = LiveObjectCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(Probe::Live(), 0);
        EXPECT_EQ(LiveObjectCount(), liveBefore);
        // Has to run before CoUninitialize, because the check itself calls CoGetClassObject.
        for (REFCLSID clsid : {CLSID_PROBE, CLSID_PROBE_VIA_UNKNOWN, CLSID_NO_DISPATCH})
            EXPECT_EQ(ExtraFactoryReferences(clsid), 0u) << "a class factory was not released";
        CoUninitialize();
    }

    std::int64_t liveBefore = 0;
};

TEST_F(CreateObject, MakesARecordForAProgIdOrAClsid)
{
    // The second spelling differs only in letter case, and the third is the CLSID in braces; all
    // three must reach the same class.
    for (const Text& name : {Text(u"CertLedger.Probe"), Text(u"certledger.PROBE"), ClsidText(CLSID_PROBE)}) {
        Requests().clear();
        // Plants an old failure, so the checks below prove that success overwrites both the code
        // and the message.
        SetAutomationError(E_FAIL, false, u"");
        AutomationObject* made = CreateAutomationObject(name, 0, true);
        ASSERT_NE(made, nullptr) << TextToUtf8(name);
        EXPECT_EQ(GetAutomationErrorCode(), S_OK);
        EXPECT_EQ(GetAutomationErrorMessage(), u"Okay.");
        EXPECT_EQ(LiveObjectCount(), liveBefore + 1);
        EXPECT_EQ(made->operationsTable, &AUTOMATION_OBJECT_OPS);
        EXPECT_EQ(made->containerWindow, 0u);
        EXPECT_EQ(made->hostWindow, 0);
        EXPECT_EQ(made->eventSink, nullptr);
        // A single entry: once IDispatch is granted, IUnknown is not requested.
        EXPECT_EQ(Requests(), std::vector<IID>{IID_IDispatch});
        LPOLESTR member = const_cast<LPOLESTR>(u"Echo");
        DISPID dispid = DISPID_UNKNOWN;
        EXPECT_EQ(made->dispatch->GetIDsOfNames(IID_NULL, &member, 1, LOCALE_USER_DEFAULT, &dispid), S_OK);
        EXPECT_EQ(dispid, DISPID_ECHO);
        // AddRef returns the new count, so 2 means there was exactly 1 before. The Release that
        // follows restores it.
        EXPECT_EQ(made->dispatch->AddRef(), 2u);  // the record holds the only reference
        made->dispatch->Release();
        AutomationRelease(made);
        EXPECT_EQ(Probe::Live(), 0);
    }
}

TEST_F(CreateObject, FailuresMakeNothing)
{
    struct Case {
        Text classText;
        HWND containerWindow;
        HRESULT code;
        Text message;
        std::vector<IID> requests;
    };
    // The misspelt ProgID, the lone brace and the CLSID whose last group has 11 digits instead of
    // 12 are all bad class strings, while the complete but unregistered CLSID gets its own code.
    // Only the NoDispatch case gets as far as a factory, with two requests. The bad container is
    // rejected before the factory is asked, although its class is registered.
    const Case cases[] = {
        {u"", 0, E_INVALIDARG, AutomationErrorMessage(E_INVALIDARG, u""), {}},
        {u"CertLedger.Prboe", 0, CO_E_CLASSSTRING, INVALID_CLASS, {}},
        {u"{", 0, CO_E_CLASSSTRING, INVALID_CLASS, {}},
        {u"{3C2D1E10-5A5A-4B4B-9000-00000000001}", 0, CO_E_CLASSSTRING, INVALID_CLASS, {}},
        {ClsidText(CLSID_NOT_REGISTERED), 0, REGDB_E_CLASSNOTREG, INVALID_CLASS, {}},
        {u"CertLedger.NoDispatch", 0, E_NOINTERFACE, u"Method is not implemented.", {IID_IDispatch, IID_IUnknown}},
        // A container that is not a window hosts nothing.
        {u"CertLedger.Probe", 4242, E_INVALIDARG, AutomationErrorMessage(E_INVALIDARG, u""), {}},
    };
    for (const Case& c : cases) {
        Requests().clear();
        // Clears the previous case's error, so that a code left over from it cannot satisfy this
        // one.
        SetAutomationError(S_OK, false, u"");
        EXPECT_EQ(CreateAutomationObject(c.classText, c.containerWindow, true), nullptr) << TextToUtf8(c.classText);
        EXPECT_EQ(GetAutomationErrorCode(), c.code) << TextToUtf8(c.classText);
        EXPECT_EQ(GetAutomationErrorMessage(), c.message) << TextToUtf8(c.classText);
        EXPECT_EQ(Requests(), c.requests) << TextToUtf8(c.classText);
        EXPECT_EQ(LiveObjectCount(), liveBefore);
    }
}

TEST_F(CreateObject, FallsBackToIUnknownWhenTheFactoryRefusesIDispatch)
{
    AutomationObject* made = CreateAutomationObject(u"CertLedger.ProbeViaUnknown", 0, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    // The order matters: IDispatch is tried first, and IUnknown only after the refusal. IDispatch
    // is then obtained from the object itself.
    EXPECT_EQ(Requests(), (std::vector<IID>{IID_IDispatch, IID_IUnknown}));
    EXPECT_EQ(made->dispatch->AddRef(), 2u);  // the IUnknown was let go
    made->dispatch->Release();
    EXPECT_EQ(AutomationReadString(made, u"Echo('through IUnknown')"), u"through IUnknown");
    AutomationRelease(made);
}

TEST_F(CreateObject, NeedsAThreadInitialisedForCom)
{
    // Both start at the opposite of the expected value, so a thread that never assigned them would
    // fail the test.
    HRESULT uninitialised = S_OK, initialised = E_FAIL;
    // COM is initialised per thread, so the CoInitialize in SetUp does not cover this one. With
    // false as the last argument creation fails, with true it succeeds. The error codes are read
    // inside the thread because each thread has its own record.
    std::thread fresh([&] {
        EXPECT_EQ(CreateAutomationObject(u"CertLedger.Probe", 0, false), nullptr);
        uninitialised = GetAutomationErrorCode();
        AutomationObject* made = CreateAutomationObject(u"CertLedger.Probe", 0, true);
        initialised = GetAutomationErrorCode();
        if (made != nullptr) AutomationRelease(made);
    });
    fresh.join();
    EXPECT_EQ(uninitialised, CO_E_NOTINITIALIZED);
    EXPECT_EQ(initialised, S_OK);
    EXPECT_EQ(Requests(), std::vector<IID>{IID_IDispatch});  // only the second made an instance
}

TEST_F(CreateObject, ReleasingBothOfTwoObjectsTearsTheErrorStateDown)
{
    // The test depends on the count falling to zero, and any other live object would keep the
    // error state in place.
    ASSERT_EQ(LiveObjectCount(), 0) << "another object is alive";
    AutomationObject* first = CreateAutomationObject(u"CertLedger.Probe", 0, true);
    AutomationObject* second = CreateAutomationObject(u"CertLedger.Probe", 0, true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->dispatch, second->dispatch);
    EXPECT_EQ(LiveObjectCount(), 2);
    // Records an error that has to outlast the first release and vanish with the second.
    EXPECT_EQ(AutomationCallMethod(second, u"Missing()"), DISP_E_UNKNOWNNAME);

    AutomationRelease(first);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_UNKNOWNNAME);  // one object is still alive
    AutomationRelease(second);
    EXPECT_EQ(LiveObjectCount(), 0);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    // Empty, not "Okay.": the record is gone, which differs from a recorded success.
    EXPECT_EQ(GetAutomationErrorMessage(), u"");
}

}  // namespace
