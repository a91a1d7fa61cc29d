/*
 * Hosts COM controls in windows through the AtlAx functions and follows what the controls go
 * through. The fixture registers two class factories, one whose controls start properly and one
 * whose controls fail to, and the controls count their construction, sites and starts in the
 * shared `logged`. A test creates a control by name, reaches it again through its window, and
 * reads the ambient UserMode through the site the host gave it. The counts then show who still
 * holds what, so a test has to drop its own references to a control before it expects the live
 * count to fall.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>

#include "platform/com/interface_ref.h"
#include "platform/com/oleauto.h"
#include "platform/com/registry.h"
#include "tests/platform/window/scoped_window.h"

namespace {

constexpr CLSID CLSID_TEST_CONTROL = {0x7D2E4A10, 0x3C5B, 0x4E6F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x01}};
constexpr CLSID CLSID_FAILING_CONTROL = {0x7D2E4A10, 0x3C5B, 0x4E6F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x02}};
constexpr CLSID CLSID_NOT_REGISTERED = {0x7D2E4A10, 0x3C5B, 0x4E6F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x03}};
// Answered with the object itself, so that the test reaches the control behind an IUnknown.
constexpr IID IID_TEST_CONTROL = {0x7D2E4A10, 0x3C5B, 0x4E6F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x04}};

// What the test controls went through, over all of them.
struct ControlLog {
    // Raised by the constructor and lowered by the destructor, so it shows leaked references as
    // well as early deletion.
    int live = 0;
    int sitesGiven = 0;
    int sitesTaken = 0;
    int initNews = 0;
    int loads = 0;
    // Kept for comparing addresses only; no reference is counted for it.
    IStream* loadedFrom = nullptr;
    // Runs inside SetSite(nullptr), which lets a test act while a host is still in the middle of
    // letting its control go.
    std::function<void()> onSiteTaken;
};
// Global because the controls are made inside class factories, where a test cannot hand them a log
// of its own. The fixture resets it around each test.
ControlLog logged;

// A control that takes a site, reads the ambient UserMode through it, and starts fresh or from a
// stream with `initResult` as the answer.
class TestControl final : public IObjectWithSite, public IPersistStreamInit {
public:
    explicit TestControl(HRESULT initResult) : initResult_(initResult) { ++logged.live; }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        // The answer must be the TestControl pointer itself, as the caller receives it into an
        // InterfaceRef<TestControl>. IUnknown goes through IObjectWithSite each time: the class
        // inherits IUnknown twice, and COM identity, on which SameObject rests, needs the same
        // pointer for every such query.
        if (iid == IID_TEST_CONTROL)
            *object = this;
        else if (iid == IID_IUnknown || iid == IID_IObjectWithSite)
            *object = static_cast<IObjectWithSite*>(this);
        else if (iid == IID_IPersistStreamInit)
            *object = static_cast<IPersistStreamInit*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        // The count is copied first because the member is gone once the object has deleted itself.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT SetSite(IUnknown* site) override
    {
        if (site != nullptr) {
            ++logged.sitesGiven;
            // The site arrives as a borrowed pointer, so the control counts a reference of its own
            // before it keeps it.
            site->AddRef();
            site_.Reset(site);
        } else {
            ++logged.sitesTaken;
            site_.Reset();
            // Called after the site is dropped, so the test's code meets a control that already
            // has none.
            if (logged.onSiteTaken) logged.onSiteTaken();
        }
        return S_OK;
    }
    HRESULT GetSite(REFIID iid, void** site) override
    {
        *site = nullptr;
        return site_ ? site_->QueryInterface(iid, site) : E_FAIL;
    }

    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override
    {
        ++logged.loads;
        logged.loadedFrom = stream;
        return initResult_;
    }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT InitNew() override
    {
        // Counted before the result is given, so a start that fails is counted too.
        ++logged.initNews;
        return initResult_;
    }

    // The ambient UserMode as a control reads it: a property get of DISPID_AMBIENT_USERMODE on the
    // site's IDispatch. None without a site or when the site does not answer.
    std::optional<bool> UserMode() const
    {
        InterfaceRef<IDispatch> ambient;
        if (!site_ || FAILED(site_->QueryInterface(IID_IDispatch, ambient.ReceiveVoid()))) return std::nullopt;
        // A property get passes no arguments, so the parameter block stays empty.
        DISPPARAMS none{};
        VARIANT result;
        // Makes the variant VT_EMPTY, so that a site which succeeds without writing an answer is
        // not taken for one that answered with a boolean.
        VariantInit(&result);
        const HRESULT hr = ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                           &none, &result, nullptr, nullptr);
        if (FAILED(hr) || result.vt != VT_BOOL) return std::nullopt;
        // VARIANT_TRUE is -1, not 1, so the value is compared with VARIANT_FALSE and not with
        // true.
        return result.boolVal != VARIANT_FALSE;
    }

private:
    // Private, so that a control cannot live on the stack or be deleted from outside; Release is
    // the way to end it.
    ~TestControl() { --logged.live; }

    HRESULT initResult_;
    InterfaceRef<IUnknown> site_;
    // The first reference belongs to whoever called new, who has to release it once the control
    // has been handed on.
    ULONG references_ = 1;
};

// A stream that is only passed along; the test control never reads it.
class UnreadStream final : public IStream {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }  // lives on the test's stack
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

IClassFactory* ControlFactory(HRESULT initResult)
{
    // The result is captured by value because the factory runs this long after ControlFactory has
    // returned.
    return NewClassFactory([initResult](REFIID iid, void** object) {
        auto* control = new TestControl(initResult);
        const HRESULT hr = control->QueryInterface(iid, object);
        // Gives up the creator's reference. When the query succeeds the count goes 1, 2, 1 and the
        // caller holds the last one; when it fails the count goes from 1 to 0 and the control
        // deletes itself here.
        control->Release();
        return hr;
    });
}

// The test control hosted in `window`, or null.
InterfaceRef<TestControl> HostedTestControl(HWND window)
{
    InterfaceRef<IUnknown> control;
    InterfaceRef<TestControl> test;
    // With no control in the window, or one of another class, `test` stays null. A control that is
    // found comes with a counted reference, which keeps it alive beyond its window until the
    // caller drops it.
    if (SUCCEEDED(AtlAxGetControl(window, control.Receive())))
        control->QueryInterface(IID_TEST_CONTROL, test.ReceiveVoid());
    return test;
}

// Puts UserMode through the host's IDispatch, looking the property up by name.
HRESULT PutUserMode(IUnknown& host, bool userMode)
{
    InterfaceRef<IDispatch> ambient;
    // The interface derives from IDispatch, so the pointer can be held and called as one.
    HRESULT hr = host.QueryInterface(IID_IAxWinAmbientDispatch, ambient.ReceiveVoid());
    if (FAILED(hr)) return hr;
    // Written in small letters throughout, so the lookup has to ignore case. The array is writable
    // because GetIDsOfNames takes pointers to non-const characters.
    OLECHAR name[] = u"usermode";
    LPOLESTR names[] = {name};
    DISPID dispid = 0;
    hr = ambient->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    if (FAILED(hr)) return hr;
    EXPECT_EQ(dispid, DISPID_AMBIENT_USERMODE);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = userMode ? VARIANT_TRUE : VARIANT_FALSE;
    // Automation wants the new value of a property put as a named argument with this identifier,
    // hence one argument and one name in the block below.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return ambient->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                           nullptr);
}

bool SameObject(IUnknown* a, IUnknown* b)
{
    // Interface pointers of one object may differ, and COM promises equality only for the IUnknown
    // that QueryInterface gives. Both references are held until the comparison is done.
    InterfaceRef<IUnknown> identityA;
    InterfaceRef<IUnknown> identityB;
    return SUCCEEDED(a->QueryInterface(IID_IUnknown, identityA.ReceiveVoid())) &&
           SUCCEEDED(b->QueryInterface(IID_IUnknown, identityB.ReceiveVoid())) && identityA.Get() == identityB.Get();
}

class ControlHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        logged = ControlLog();
        // S_OK and not S_FALSE: COM must not be initialised on this thread yet, which also shows
        // that the test before balanced its calls.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_TRUE(AtlAxWinInit());
        // The second call checks that repeating the initialisation succeeds.
        ASSERT_TRUE(AtlAxWinInit());
        testFactory_ = ControlFactory(S_OK);
        failingFactory_ = ControlFactory(E_ACCESSDENIED);
        ASSERT_EQ(RegisterInprocServer(u"CertLedger.TestControl", CLSID_TEST_CONTROL, testFactory_), S_OK);
        ASSERT_EQ(RegisterInprocServer(u"CertLedger.FailingControl", CLSID_FAILING_CONTROL, failingFactory_), S_OK);
    }
    void TearDown() override
    {
        // The window goes first, so that its host lets go of the control while COM is still up and
        // the factories still exist.
        DestroyWindow(window.handle);
        RevokeInprocServer(CLSID_TEST_CONTROL);
        RevokeInprocServer(CLSID_FAILING_CONTROL);
        testFactory_->Release();
        failingFactory_->Release();
        CoUninitialize();
        // Checked after window, registrations and factories are gone, when nothing of the fixture
        // can hold a control any longer.
        EXPECT_EQ(logged.live, 0);
        // A hook left in the log refers to locals of the test body, so it must not reach the next
        // test.
        logged = ControlLog();
    }

    // Made with the fixture, before SetUp runs. TearDown destroys it, and the destructor's second
    // DestroyWindow then finds no window.
    ScopedWindow window;

private:
    IClassFactory* testFactory_ = nullptr;
    IClassFactory* failingFactory_ = nullptr;
};

TEST_F(ControlHost, HostedControlSeesTheHostsUserModeThroughItsSite)
{
    InterfaceRef<IUnknown> container;
    // The name is registered with capitals and asked for without, so the lookup by name must
    // ignore case.
    ASSERT_EQ(AtlAxCreateControl(u"certledger.testcontrol", window.handle, nullptr, container.Receive()), S_OK);
    ASSERT_TRUE(container);
    EXPECT_EQ(logged.live, 1);
    EXPECT_EQ(logged.sitesGiven, 1);
    EXPECT_EQ(logged.initNews, 1);
    EXPECT_EQ(logged.loads, 0);
    {
        // The inner scope ends before the window is destroyed, and with it go the references to
        // control, host and site.
        InterfaceRef<TestControl> control = HostedTestControl(window.handle);
        ASSERT_TRUE(control);
        InterfaceRef<IUnknown> host;
        ASSERT_EQ(AtlAxGetHost(window.handle, host.Receive()), S_OK);
        EXPECT_TRUE(SameObject(host.Get(), container.Get()));
        InterfaceRef<IUnknown> site;
        ASSERT_EQ(control->GetSite(IID_IUnknown, site.ReceiveVoid()), S_OK);
        EXPECT_TRUE(SameObject(site.Get(), host.Get()));

        EXPECT_EQ(control->UserMode(), true);
        EXPECT_EQ(PutUserMode(*container.Get(), false), S_OK);
        // The control asks its site anew each time, so it sees the change without being given the
        // site again.
        EXPECT_EQ(control->UserMode(), false);
        EXPECT_EQ(PutUserMode(*container.Get(), true), S_OK);
        EXPECT_EQ(control->UserMode(), true);
    }

    // The window held the last reference to the control.
    EXPECT_TRUE(DestroyWindow(window.handle));
    EXPECT_EQ(logged.sitesTaken, 1);
    // `container` still holds the host here, so the count shows that the host gives up its control
    // with the window and does not wait for its own last reference.
    EXPECT_EQ(logged.live, 0);
    InterfaceRef<IUnknown> gone;
    EXPECT_EQ(AtlAxGetControl(window.handle, gone.Receive()), E_FAIL);
    EXPECT_EQ(AtlAxGetHost(window.handle, gone.Receive()), E_FAIL);
}

TEST_F(ControlHost, BracedClassIdCreatesTooAndAGivenStreamIsLoaded)
{
    UnreadStream stream;
    // The class identifier is written in small hexadecimal digits, and the caller asks for no
    // container.
    EXPECT_EQ(AtlAxCreateControl(u"{7d2e4a10-3c5b-4e6f-8192-a3b4c5d6e701}", window.handle, &stream, nullptr), S_OK);
    EXPECT_TRUE(HostedTestControl(window.handle));
    EXPECT_EQ(logged.loads, 1);
    EXPECT_EQ(logged.loadedFrom, &stream);
    // A control given a stream is loaded from it instead of being started fresh.
    EXPECT_EQ(logged.initNews, 0);
}

TEST_F(ControlHost, NewControlReplacesTheOneBeforeWhichLosesItsSite)
{
    ASSERT_EQ(AtlAxCreateControl(u"CertLedger.TestControl", window.handle, nullptr, nullptr), S_OK);
    // Holding the first host keeps its address in use, so the comparison further down cannot be
    // fooled by a second host placed at the same address.
    InterfaceRef<IUnknown> firstHost;
    ASSERT_EQ(AtlAxGetHost(window.handle, firstHost.Receive()), S_OK);
    // Moved away from the starting value, so that the new host's true further down cannot have
    // been carried over.
    ASSERT_EQ(PutUserMode(*firstHost.Get(), false), S_OK);

    ASSERT_EQ(AtlAxCreateControl(u"CertLedger.TestControl", window.handle, nullptr, nullptr), S_OK);
    EXPECT_EQ(logged.sitesTaken, 1);
    EXPECT_EQ(logged.live, 1);
    InterfaceRef<IUnknown> secondHost;
    ASSERT_EQ(AtlAxGetHost(window.handle, secondHost.Receive()), S_OK);
    EXPECT_FALSE(SameObject(firstHost.Get(), secondHost.Get()));
    EXPECT_EQ(HostedTestControl(window.handle)->UserMode(), true);  // a new host starts in user mode
}

TEST_F(ControlHost, FailedCreationReportsItsCodeAndKeepsTheControlThere)
{
    ASSERT_EQ(AtlAxCreateControl(u"CertLedger.TestControl", window.handle, nullptr, nullptr), S_OK);
    // A handle that was once valid, to tell a destroyed window from the plain 0.
    HWND destroyed = CreateSystemWindow(0);
    DestroyWindow(destroyed);
    struct Case {
        LPCOLESTR name;
        HWND window;
        HRESULT expected;
    };
    // The two braced names fail differently. The first has 11 digits in its last group where 12
    // belong, so it is no class identifier at all; the second is well formed but nobody registered
    // it.
    const Case cases[] = {
        {nullptr, window.handle, E_INVALIDARG},
        {u"", window.handle, E_INVALIDARG},
        {u"CertLedger.TestControl", 0, E_INVALIDARG},
        {u"CertLedger.TestControl", destroyed, E_INVALIDARG},
        {u"Nobody.Home", window.handle, CO_E_CLASSSTRING},
        {u"{7D2E4A10-3C5B-4E6F-8192-A3B4C5D6E70}", window.handle, CO_E_CLASSSTRING},
        {u"{7D2E4A10-3C5B-4E6F-8192-A3B4C5D6E703}", window.handle, REGDB_E_CLASSNOTREG},
        {u"CertLedger.FailingControl", window.handle, E_ACCESSDENIED},  // its InitNew fails
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        // Starts out as something other than null, so that finding null afterwards shows the call
        // cleared it. The pointer is compared and not followed.
        IUnknown* container = reinterpret_cast<IUnknown*>(&logged);  // anything but null
        EXPECT_EQ(AtlAxCreateControl(cases[index].name, cases[index].window, nullptr, &container),
                  cases[index].expected)
            << "case " << index;
        EXPECT_EQ(container, nullptr) << "case " << index;
    }
    // The control from the beginning outlives all the failures, and the failing one was deleted.
    EXPECT_EQ(logged.live, 1);
    EXPECT_EQ(logged.sitesGiven, 2);  // the failing control had its site ...
    EXPECT_EQ(logged.sitesTaken, 1);  // ... and lost it again
    EXPECT_TRUE(HostedTestControl(window.handle));
}

TEST_F(ControlHost, WindowWithoutHostAnswersNeitherAndRegisteredControlsHaveNoSite)
{
    InterfaceRef<IUnknown> answer;
    EXPECT_EQ(AtlAxGetControl(window.handle, answer.Receive()), E_FAIL);
    EXPECT_EQ(AtlAxGetHost(window.handle, answer.Receive()), E_FAIL);
    EXPECT_EQ(AtlAxGetControl(window.handle, nullptr), E_POINTER);
    EXPECT_EQ(AtlAxGetHost(window.handle, nullptr), E_POINTER);

    // The cast picks one of the two IUnknown bases; without it the conversion would be ambiguous.
    IUnknown* control = static_cast<IObjectWithSite*>(new TestControl(S_OK));
    // Window 0 must not keep a reference, or the live count could not fall to 0 at the end.
    RegisterHostedControl(0, control);
    RegisterHostedControl(window.handle, control);
    RegisterHostedControl(window.handle, nullptr);  // registers nothing: the control stays
    // From here on the window's registration alone keeps the control alive.
    control->Release();
    EXPECT_EQ(logged.live, 1);
    InterfaceRef<TestControl> hosted = HostedTestControl(window.handle);
    ASSERT_TRUE(hosted);
    EXPECT_EQ(hosted->UserMode(), std::nullopt);
    EXPECT_EQ(AtlAxGetHost(window.handle, answer.Receive()), E_FAIL);
    // Dropped before unregistering, since this reference would otherwise keep the control alive
    // past the check.
    hosted.Reset();

    UnregisterHostedControl(window.handle);
    EXPECT_EQ(logged.live, 0);
    EXPECT_EQ(logged.sitesGiven + logged.sitesTaken, 0);
    EXPECT_EQ(AtlAxGetControl(window.handle, answer.Receive()), E_FAIL);
}

TEST_F(ControlHost, ControlLosingItsSiteMayUseTheWindows)
{
    // The control sits in a child, so destroying the fixture's window reaches it by way of the
    // parent.
    ScopedWindow child(window.handle);
    ScopedWindow other;
    ASSERT_EQ(AtlAxCreateControl(u"CertLedger.TestControl", child.handle, nullptr, nullptr), S_OK);
    // Starts as success, so the E_FAIL expected below also proves that the hook ran.
    HRESULT seenWhileLeaving = S_OK;
    logged.onSiteTaken = [&] {
        InterfaceRef<IUnknown> control;
        // Both calls come back into the window functions while a destruction is under way. They
        // must neither block nor upset it, and the lookup must no longer find the control that is
        // leaving.
        seenWhileLeaving = AtlAxGetControl(child.handle, control.Receive());
        DestroyWindow(other.handle);
    };
    EXPECT_TRUE(DestroyWindow(window.handle));
    EXPECT_EQ(logged.sitesTaken, 1);
    EXPECT_EQ(seenWhileLeaving, E_FAIL);  // already gone with its window
    EXPECT_FALSE(IsWindow(other.handle));
    EXPECT_EQ(logged.live, 0);
}

}  // namespace
