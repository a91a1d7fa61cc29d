/*
 * Exercises the three ways an automation object can relate to a window: placed directly in the
 * caller's window, created with no window, or given a host window of its own. Every test starts
 * with a fresh window, and teardown expects no Gadget and no automation object to be alive, so a
 * test must release whatever it creates. Most failures show up twice, as a return value and as the
 * recorded error code. Since a later call can replace that code, it is read right after the call
 * it belongs to.
 */
#include <gtest/gtest.h>

#include "automation/automation.h"
#include "platform/com/variant_enumerator.h"
#include "platform/spreadsheet/spreadsheet_server.h"
#include "tests/automation/test_sources.h"

namespace {

class ControlHosting : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterTestSources();
        ASSERT_EQ(RegisterSpreadsheetServer(), S_OK);
    }
    void SetUp() override { window = CreateSystemWindow(0); }
    void TearDown() override
    {
        DestroyWindow(window);
        EXPECT_EQ(Gadget::Live(), 0);
        EXPECT_EQ(LiveObjectCount(), 0);
    }
    // Compares as text: "True" or "False" when the object has a site to ask, and an empty string
    // when it has none.
    static Text UserMode(AutomationObject* object) { return AutomationReadString(object, u"UserMode"); }

    HWND window = 0;
};

TEST_F(ControlHosting, AControlInTheCallersWindowHasNoHostWindowToSwitch)
{
    AutomationObject* gadget = CreateAutomationObject(GADGET_PROGID, window, true);
    ASSERT_NE(gadget, nullptr);
    EXPECT_EQ(gadget->containerWindow, window);
    EXPECT_EQ(AutomationGetHostWindow(gadget, false), static_cast<std::intptr_t>(window));
    // With true, only a host window made for the object counts. There is none here, so the answer
    // is 0, yet that is not recorded as an error.
    EXPECT_EQ(AutomationGetHostWindow(gadget, true), 0);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    // Switching needs a host window of the object's own. The refusal is both returned and
    // recorded, and user mode stays as it was.
    EXPECT_EQ(AutomationSetDesignMode(gadget, true), E_FAIL);
    EXPECT_EQ(GetAutomationErrorCode(), E_FAIL);
    EXPECT_EQ(UserMode(gadget), u"True");  // the host of the window is its site
    AutomationRelease(gadget);
}

TEST_F(ControlHosting, AFreeStandingObjectHasNoHostWindow)
{
    AutomationObject* gadget = CreateAutomationObject(GADGET_PROGID, 0, true);
    ASSERT_NE(gadget, nullptr);
    EXPECT_EQ(AutomationGetHostWindow(gadget, false), 0);
    // Unlike the control in the caller's window, an object with no window at all makes this query
    // an error.
    EXPECT_EQ(GetAutomationErrorCode(), E_FAIL);
    EXPECT_EQ(UserMode(gadget), u"");
    AutomationRelease(gadget);
}

TEST_F(ControlHosting, DesignModeSwitchesTheHostsUserMode)
{
    AutomationObject* gadget = CreateHostedAutomationObject(GADGET_PROGID, window, true);
    ASSERT_NE(gadget, nullptr);
    // Copied out now because the record cannot be read after its release, when the handle is
    // tested again.
    const auto host = static_cast<HWND>(gadget->hostWindow);
    EXPECT_TRUE(IsWindow(host));
    EXPECT_EQ(GetParent(host), window);
    EXPECT_EQ(AutomationGetHostWindow(gadget, true), static_cast<std::intptr_t>(host));
    EXPECT_EQ(AutomationGetHostWindow(gadget, false), static_cast<std::intptr_t>(host));

    EXPECT_EQ(UserMode(gadget), u"True");
    EXPECT_EQ(AutomationSetDesignMode(gadget, true), S_OK);
    // The two modes are opposites: design mode on reads as user mode "False".
    EXPECT_EQ(UserMode(gadget), u"False");
    EXPECT_EQ(AutomationSetDesignMode(gadget, false), S_OK);
    EXPECT_EQ(UserMode(gadget), u"True");

    AutomationRelease(gadget);
    // Releasing the record destroys the host window it was given, but the caller's window has to
    // survive.
    EXPECT_FALSE(IsWindow(host));
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(ControlHosting, AnyRegisteredClassCanBeHosted)
{
    AutomationObject* excel = CreateHostedAutomationObject(SPREADSHEET_SERVER_PROGID, window, true);
    ASSERT_NE(excel, nullptr);
    EXPECT_NE(AutomationReadString(excel, u"Name"), u"");
    EXPECT_EQ(AutomationSetDesignMode(excel, true), S_OK);
    AutomationRelease(excel);
}

TEST_F(ControlHosting, HostingFailuresLeaveNothingBehind)
{
    // The offset handle stands for a window that does not exist.
    EXPECT_EQ(CreateHostedAutomationObject(GADGET_PROGID, window + 1000, true), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), E_INVALIDARG);
    EXPECT_EQ(CreateHostedAutomationObject(u"Certledger.NoSuchControl", window, true), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), CO_E_CLASSSTRING);
    EXPECT_EQ(CreateAutomationObject(GADGET_PROGID, window + 1000, true), nullptr);
    EXPECT_NE(GetAutomationErrorCode(), S_OK);
}

TEST_F(ControlHosting, WrappingGivesASecondIndependentRecord)
{
    AutomationObject* gadget = CreateAutomationObject(GADGET_PROGID, 0, true);
    ASSERT_NE(gadget, nullptr);
    IDispatch* dispatch = AutomationGetDispatch(gadget);
    AutomationObject* wrapper = WrapObject(dispatch);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);
    EXPECT_NE(wrapper, gadget);
    EXPECT_EQ(wrapper->dispatch, gadget->dispatch);
    // AutomationGetDispatch handed out a reference that wrapping did not consume, so it is
    // released here. Each record keeps its own, which is why the wrapper still answers after the
    // first record is gone.
    dispatch->Release();  // the caller's own reference stays the caller's

    AutomationRelease(gadget);
    EXPECT_EQ(AutomationReadString(wrapper, u"Name"), u"Gadget");
    AutomationRelease(wrapper);
}

TEST_F(ControlHosting, OnlyDispatchInterfacesCanBeWrapped)
{
    EXPECT_EQ(WrapObject(nullptr), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), E_INVALIDARG);
    // A real COM object without IDispatch, so the code differs from the one for null. The failed
    // wrap leaves the reference with the caller.
    IEnumVARIANT* enumerator = NewVariantEnumerator({});
    EXPECT_EQ(WrapObject(enumerator), nullptr);
    EXPECT_EQ(GetAutomationErrorCode(), E_NOINTERFACE);
    enumerator->Release();
}

}  // namespace
