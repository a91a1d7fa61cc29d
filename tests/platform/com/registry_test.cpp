#include "platform/com/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com/oleauto.h"
#include "platform/text/text.h"

namespace {

constexpr CLSID CLSID_PROBE = {0x5C0FFEE1, 0x2222, 0x4B4B, {0x90, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
constexpr CLSID CLSID_OTHER = {0x5C0FFEE2, 0x2222, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x08}};
constexpr IID IID_IPROBE = {0x5C0FFEE3, 0x2222, 0x4B4B, {0x90, 0, 0, 0, 0, 0, 0, 0x09}};

std::atomic<int> liveProbes{0};

// The smallest in-process object: IUnknown and one interface ID of its own.
class Probe final : public IUnknown {
public:
    Probe() { ++liveProbes; }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (!(iid == IID_IUnknown || iid == IID_IPROBE)) return E_NOINTERFACE;
        AddRef();
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    ~Probe() { --liveProbes; }
    std::atomic<ULONG> references_{1};
};

HRESULT CreateProbe(REFIID iid, void** object)
{
    auto* probe = new Probe();
    const HRESULT hr = probe->QueryInterface(iid, object);
    probe->Release();
    return hr;
}

// Registers the probe class for one test; COM is initialised on the test's thread.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        factory_ = NewClassFactory(CreateProbe);
        ASSERT_EQ(RegisterInprocServer(u"Probe.Application", CLSID_PROBE, factory_), S_OK);
    }
    void TearDown() override
    {
        RevokeInprocServer(CLSID_PROBE);
        factory_->Release();
        CoUninitialize();
        EXPECT_FALSE(IsComInitialized());
        EXPECT_EQ(liveProbes.load(), 0);
    }
    IClassFactory* factory_ = nullptr;
};

TEST_F(Registry, CountsInitialisationPerThread)
{
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    EXPECT_TRUE(IsComInitialized());
    EXPECT_EQ(OleInitialize(nullptr), S_OK);  // OLE counts on its own, on top of COM
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    OleUninitialize();
    OleUninitialize();
    EXPECT_TRUE(IsComInitialized());
    int dummy = 0;
    EXPECT_EQ(CoInitialize(&dummy), E_INVALIDARG);
}

TEST_F(Registry, FindsProgIdsWithoutRegardToCase)
{
    for (LPCOLESTR progId : {u"Probe.Application", u"probe.application", u"PROBE.APPLICATION"}) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_PROBE);
    }
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Probe.Applicatio", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);

    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_PROBE, &progId), S_OK);
    EXPECT_EQ(Text(progId), u"Probe.Application");  // as it was registered
    CoTaskMemFree(progId);
    EXPECT_EQ(ProgIDFromCLSID(CLSID_OTHER, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
}

TEST_F(Registry, ReadsClassIdTexts)
{
    struct TextCase {
        LPCOLESTR text;
        HRESULT hr;
        CLSID clsid;
    };
    const TextCase cases[] = {
        {u"{5C0FFEE1-2222-4B4B-9001-020304050607}", S_OK, CLSID_PROBE},
        {u"{5c0ffee1-2222-4b4b-9001-020304050607}", S_OK, CLSID_PROBE},
        {u"{5C0FFEE2-2222-4B4B-9000-000000000008}", S_OK, CLSID_OTHER},  // well formed, not registered
        {u"probe.Application", S_OK, CLSID_PROBE},                       // a ProgID is looked up
        {u"{5C0FFEE1-2222-4B4B-9001-02030405060}", CO_E_CLASSSTRING, IID_NULL},
        {u"{5C0FFEE1-2222-4B4B-9001-0203040506070}", CO_E_CLASSSTRING, IID_NULL},
        {u"{5C0FFEE1-2222-4B4B-9001-020304050607", CO_E_CLASSSTRING, IID_NULL},
        {u"{5C0FFEE1-2222-4B4B-9001-020304050607}x", CO_E_CLASSSTRING, IID_NULL},
        {u"{5C0FFEE1+2222-4B4B-9001-020304050607}", CO_E_CLASSSTRING, IID_NULL},
        {u"{5C0FFEG1-2222-4B4B-9001-020304050607}", CO_E_CLASSSTRING, IID_NULL},
        {u"{}", CO_E_CLASSSTRING, IID_NULL},
        {u"Nobody.Home", CO_E_CLASSSTRING, IID_NULL},
        {nullptr, S_OK, IID_NULL},
    };
    for (const auto& c : cases) {
        CLSID clsid = IID_NULL;
        EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.hr) << (c.text ? TextToUtf8(c.text) : "null");
        EXPECT_EQ(clsid, c.clsid) << (c.text ? TextToUtf8(c.text) : "null");
    }
}

TEST_F(Registry, CreatesObjectsThroughTheClassFactory)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_PROBE, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    IUnknown* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPROBE, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(liveProbes.load(), 1);
    object->Release();
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, reinterpret_cast<void**>(&object)), CLASS_E_NOAGGREGATION);
    factory->Release();
    EXPECT_EQ(liveProbes.load(), 0);

    void* none = &factory;
    EXPECT_EQ(CoGetClassObject(CLSID_OTHER, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &none),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CoGetClassObject(CLSID_PROBE, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &none),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoGetClassObject(CLSID_PROBE, CLSCTX_INPROC_SERVER, nullptr, IID_IPROBE, &none), E_NOINTERFACE);
}

TEST_F(Registry, RefusesThreadsThatNeverInitialised)
{
    HRESULT onOtherThread = S_OK;
    std::thread([&] {
        void* factory = nullptr;
        onOtherThread = CoGetClassObject(CLSID_PROBE, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &factory);
    }).join();
    EXPECT_EQ(onOtherThread, CO_E_NOTINITIALIZED);
}

// What the registry holds and lets go of shows in the factories' reference counts.
TEST_F(Registry, ReplacesAndRevokesRegistrations)
{
    IClassFactory* replacement = NewClassFactory(CreateProbe);
    // The same ProgID, written differently, under another CLSID replaces the first registration.
    ASSERT_EQ(RegisterInprocServer(u"PROBE.application", CLSID_OTHER, replacement), S_OK);
    EXPECT_EQ(factory_->AddRef(), 2u);  // the registry let go of its reference
    factory_->Release();
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Probe.Application", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_OTHER);
    LPOLESTR progId = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_PROBE, &progId), REGDB_E_CLASSNOTREG);

    EXPECT_EQ(RevokeInprocServer(CLSID_OTHER), S_OK);
    EXPECT_EQ(replacement->AddRef(), 2u);
    replacement->Release();
    replacement->Release();
    EXPECT_EQ(RevokeInprocServer(CLSID_OTHER), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(RegisterInprocServer(u"", CLSID_OTHER, factory_), E_INVALIDARG);
}

}  // namespace
