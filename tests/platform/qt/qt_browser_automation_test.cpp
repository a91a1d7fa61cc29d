// The browser control seen through its automation interfaces, and the browser fetch over it.
#include <cstring>
#include <string>

#include "fetch/browser.h"
#include "pipeline/field_extraction.h"
#include "platform/com/browser_interfaces.h"
#include "platform/com/interface_ref.h"
#include "platform/com/oleauto.h"
#include "tests/platform/qt/qt_toolkit_fixture.h"
#include "tests/support/demo_site_process.h"

namespace {

// A stream over bytes in memory that can only be read, as a document's Load needs.
class ReadOnlyStream final : public IStream {
public:
    explicit ReadOnlyStream(std::string bytes) : bytes_(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }  // lives on the test's stack
    // Copies what is left, up to size, and moves on. For the 18 bytes of the test's page, a read
    // of 64 gives 18 and S_FALSE, and the next gives 0 and S_FALSE; S_OK comes back only when the
    // request was filled.
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override
    {
        // position_ never passes the end, so the unsigned subtraction cannot wrap.
        const ULONG count = static_cast<ULONG>(std::min<std::size_t>(size, bytes_.size() - position_));
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        *read = count;
        return count == size ? S_OK : S_FALSE;
    }
    // Load has to get by with Read alone: the rest of the stream's methods report that they are
    // not implemented.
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

private:
    std::string bytes_;
    std::size_t position_ = 0;
};

class QtBrowserAutomationTest : public QtToolkitTest {
protected:
    void SetUp() override
    {
        QtToolkitTest::SetUp();
        browser = ToolkitCreateBrowser(toolkit, 0, 35, 500, 400, u"");
        ToolkitHideControl(toolkit, browser);
    }

    // Goes from the control's window to its IUnknown and from there to IWebBrowser2. If either
    // step fails the reference stays empty, which callers must check.
    InterfaceRef<IWebBrowser2> Automation()
    {
        InterfaceRef<IUnknown> control;
        InterfaceRef<IWebBrowser2> automation;
        if (SUCCEEDED(AtlAxGetControl(ToolkitWindowOf(toolkit, browser), control.Receive())))
            control->QueryInterface(IID_IWebBrowser2, automation.ReceiveVoid());
        return automation;
    }

    // The outer HTML as a fetch reads it, pass after pass with an event in between, until it
    // holds `part` or 10 s of ticks have passed; the code of the last read comes along.
    std::pair<HRESULT, Text> ReadUntil(IWebBrowser2& automation, const Text& part)
    {
        // Ticks give the loop its limit, 100 of them for 10 s, and wake the wait when the page
        // itself sends no event.
        ToolkitSetTimerTicks(toolkit, true);
        std::pair<HRESULT, Text> last{E_FAIL, Text()};
        for (int ticks = 0; ticks < 100;) {
            // Asked for anew on each pass, so the read follows the control to whatever document it
            // holds by then.
            InterfaceRef<IDispatch> document;
            InterfaceRef<IHTMLDocument3> document3;
            InterfaceRef<IHTMLElement> element;
            BSTR html = nullptr;
            EXPECT_EQ(automation.get_Document(document.Receive()), S_OK);
            EXPECT_EQ(document->QueryInterface(IID_IHTMLDocument3, document3.ReceiveVoid()), S_OK);
            EXPECT_EQ(document3->get_documentElement(element.Receive()), S_OK);
            last.first = element->get_outerHTML(&html);
            // Uses the stored length instead of looking for a terminator; a null string, as a
            // pending read leaves it, becomes empty text.
            last.second = html ? Text(html, SysStringLen(html)) : Text();
            SysFreeString(html);
            if (last.first == S_OK && last.second.find(part) != Text::npos) break;
            // Adds 1 for a timer tick and 0 for any other event, so a busy page does not use up
            // the limit.
            ticks += ToolkitWaitForEvent(toolkit) == ToolkitEvent::Timer;
        }
        ToolkitSetTimerTicks(toolkit, false);
        return last;
    }

    ControlHandle browser = NO_CONTROL;
};

TEST_F(QtBrowserAutomationTest, DocumentIsLoadedNavigatedAndReadThroughTheInterfaces)
{
    InterfaceRef<IWebBrowser2> automation = Automation();
    ASSERT_TRUE(automation);

    InterfaceRef<IDispatch> document;
    ASSERT_EQ(automation->get_Document(document.Receive()), S_OK);
    InterfaceRef<IPersistStreamInit> persist;
    ASSERT_EQ(document->QueryInterface(IID_IPersistStreamInit, persist.ReceiveVoid()), S_OK);
    ReadOnlyStream stream("<p>证书 JL-7</p>");
    ASSERT_EQ(persist->Load(&stream), S_OK);

    // Nothing of the new document has arrived yet.
    InterfaceRef<IHTMLDocument3> document3;
    ASSERT_EQ(document->QueryInterface(IID_IHTMLDocument3, document3.ReceiveVoid()), S_OK);
    InterfaceRef<IHTMLElement> element;
    ASSERT_EQ(document3->get_documentElement(element.Receive()), S_OK);
    BSTR html = reinterpret_cast<BSTR>(&stream);  // anything but null: a failing call clears it
    // The call returns E_PENDING and does not wait: the loaded text turns up only after events
    // have been handled, which ReadUntil does next.
    EXPECT_EQ(element->get_outerHTML(&html), E_PENDING);
    EXPECT_EQ(html, nullptr);

    EXPECT_EQ(ReadUntil(*automation.Get(), u"JL-7"),
              std::make_pair(S_OK, Text(u"<html><head></head><body><p>证书 JL-7</p></body></html>")));

    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(u"data:text/html,<b>navigated</b>");
    EXPECT_EQ(automation->Navigate2(&address, nullptr, nullptr, nullptr, nullptr), S_OK);
    // Frees the string and sets the type to VT_EMPTY, which is why vt is set again before the next
    // use.
    VariantClear(&address);
    EXPECT_EQ(ReadUntil(*automation.Get(), u"<b>navigated</b>").first, S_OK);

    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(u"file:///etc/hostname");
    EXPECT_EQ(automation->Navigate2(&address, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
    VariantClear(&address);

    // persist was obtained before the navigation and must still act on the control's current
    // document.
    ASSERT_EQ(persist->InitNew(), S_OK);
    EXPECT_EQ(ReadUntil(*automation.Get(), u"<body></body>"),
              std::make_pair(S_OK, Text(u"<html><head></head><body></body></html>")));

    // Once the control is gone, its window hosts nothing and the references left over fail.
    const HWND browserWindow = ToolkitWindowOf(toolkit, browser);
    ToolkitDestroyControl(toolkit, browser);
    EXPECT_FALSE(IsWindow(browserWindow));
    InterfaceRef<IUnknown> gone;
    EXPECT_EQ(AtlAxGetControl(browserWindow, gone.Receive()), E_FAIL);
    // These objects are kept alive by their references, so the calls are still legal and must fail
    // with a code, not crash.
    EXPECT_EQ(automation->get_Document(document.Receive()), E_FAIL);
    EXPECT_EQ(element->get_outerHTML(&html), E_FAIL);
    EXPECT_EQ(persist->InitNew(), E_FAIL);
}

TEST_F(QtBrowserAutomationTest, DemoPageBuiltByItsScriptIsFetchedWithItsFieldsFilled)
{
    DemoSiteProcess site;
    ASSERT_NE(site.Port(), 0);
    SiteRuleTable rules;
    // Reads the rules from the source tree, so the test also covers the settings in that file.
    LoadSiteRules(rules, CERTLEDGER_SOURCE_DIR "/resources/config.ini");
    const SiteRule& rule = RuleFor(rules, u"127.0.0.3");
    ASSERT_EQ(rule.gethtml, u"web");

    const Text link = Utf8ToText(site.Link("127.0.0.3", "/m/cert.html?id=JL-DC-2026-01587"));
    // The fetch waits through the lambda, which passes each wait to the toolkit so that the page
    // can load and run its script meanwhile.
    const Text html =
        FetchPageByBrowser(toolkit, browser, rules, link, BROWSER_WAIT_MS, [this] { ToolkitWaitForEvent(toolkit); });

    EXPECT_TRUE(IsPageReady(html, rule.limit1, rule.limit2)) << TextToUtf8(html);
    EXPECT_EQ(html.find(u'\r'), Text::npos);
    const FieldTable fields = ExtractFields(html, rule);
    // In field order: the first entry is the value of field 1, since field numbers start at 1 and
    // the array at 0.
    const Text expected[] = {u"数字多用表", u"DMM-6150 6位半", u"6150A2309K021",        u"JL-DC-2026-01587",
                             u"2026-02-09", u"2027-02-08",     u"南湖市计量检定测试院", u"合格"};
    // Stops here on a mismatch, so the loop only asks for fields that exist.
    ASSERT_EQ(fields.FieldCount(), std::size(expected));
    for (std::size_t number = 1; number <= std::size(expected); ++number)
        EXPECT_EQ(fields.ValueOf(static_cast<std::int64_t>(number)), expected[number - 1]) << number;

    // The control is left with an empty document.
    InterfaceRef<IWebBrowser2> automation = Automation();
    ASSERT_TRUE(automation);
    // Compared whole, since finding the empty body alone would not show that nothing else is left.
    EXPECT_EQ(ReadUntil(*automation.Get(), u"<body></body>").second, u"<html><head></head><body></body></html>");
}

}  // namespace
