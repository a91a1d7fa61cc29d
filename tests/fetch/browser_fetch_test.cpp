#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "fetch/browser.h"
#include "platform/com/browser_interfaces.h"
#include "platform/com/interface_object.h"
#include "platform/com/oleauto.h"
#include "platform/toolkit/headless_toolkit.h"

namespace {

// What the fake browser's document gives, pass by pass: the n-th read of the outer HTML gives
// reads[n] (the last one again once they run out); nothing is a failing read.
struct FakePage {
    std::vector<std::optional<Text>> reads;
    int readCount = 0;
    int liveObjects = 0;

    HRESULT Read(BSTR* html)
    {
        const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(readCount++), reads.size() - 1);
        if (!reads[index]) return E_PENDING;
        *html = SysAllocStringLen(reads[index]->data(), static_cast<UINT>(reads[index]->size()));
        return S_OK;
    }
};

template <class Interface, const IID& INTERFACE_ID>
class Counted : public InterfaceObject<Interface, INTERFACE_ID> {
protected:
    explicit Counted(FakePage& page) : page_(page) { ++page_.liveObjects; }
    ~Counted() override { --page_.liveObjects; }
    FakePage& page_;
};

class FakeElement final : public Counted<IHTMLElement, IID_IHTMLElement> {
public:
    explicit FakeElement(FakePage& page) : Counted(page) {}
    HRESULT get_outerHTML(BSTR* html) override { return page_.Read(html); }
};

class FakeDocument final : public Counted<IHTMLDocument3, IID_IHTMLDocument3> {
public:
    explicit FakeDocument(FakePage& page) : Counted(page) {}
    HRESULT get_documentElement(IHTMLElement** element) override
    {
        *element = new FakeElement(page_);
        return S_OK;
    }
};

class FakeBrowser final : public Counted<IWebBrowser2, IID_IWebBrowser2> {
public:
    explicit FakeBrowser(FakePage& page) : Counted(page) {}
    HRESULT get_Document(IDispatch** document) override
    {
        *document = new FakeDocument(page_);
        return S_OK;
    }
    HRESULT Navigate2(VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
};

const Text SITE_LINK = u"http://Certs.Example:8080/m/cert.html?id=JL-1";

class BrowserFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainWindow = ToolkitOpenWindow(&toolkit, 0, 0, 500, 400, u"", 0);
        browserControl = ToolkitCreateBrowser(&toolkit, 0, 35, 500, 400, u"");
        SiteRule& rule = rules.RuleStoredFor(u"certs.example");
        rule.name = u"certs.example";
        rule.gethtml = u"web";
        rule.limit1 = u"<div id=\"result\">";
        rule.limit2 = u"</div>";
        auto* browser = new FakeBrowser(page);
        RegisterHostedControl(BrowserWindow(), browser);
        browser->Release();
    }
    void TearDown() override { UnregisterHostedControl(BrowserWindow()); }

    HWND BrowserWindow() { return ToolkitWindowOf(&toolkit, browserControl); }
    Text BrowserText() { return toolkit.ControlOf(browserControl).text; }

    Text Fetch(TextView url, std::int32_t timeoutMs = BROWSER_WAIT_MS)
    {
        return FetchPageByBrowser(&toolkit, browserControl, rules, url, timeoutMs, [this] {
            ++pumped;
            ToolkitWaitForEvent(&toolkit);
        });
    }
    std::optional<Text> FetchErrorOf(TextView url, std::int32_t timeoutMs)
    {
        return FetchFailureInEnglish(FetchBrowserPage(&toolkit, browserControl, rules, url, timeoutMs, [this] {
                                         ToolkitWaitForEvent(&toolkit);
                                     }).fetchError);
    }

    HeadlessToolkit toolkit;
    ControlHandle mainWindow = NO_CONTROL;
    ControlHandle browserControl = NO_CONTROL;
    SiteRuleTable rules;
    FakePage page;
    int pumped = 0;
};

TEST_F(BrowserFetchTest, UnrecognisedSiteWarnsAndGivesNothingWhileTheLoadingGoesOn)
{
    const Text link = u"http://unknown.example/cert?id=1";
    EXPECT_EQ(Fetch(link), u"");
    ASSERT_EQ(toolkit.messages.size(), 1u);
    EXPECT_EQ(toolkit.messages[0].title, u"提示");
    EXPECT_EQ(toolkit.messages[0].text, u"未能识别的链接:\r\n" + link);
    EXPECT_EQ(toolkit.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(BrowserText(), link);  // navigated, never cleared
    EXPECT_EQ(page.readCount, 0);
    EXPECT_EQ(pumped, 0);
}

TEST_F(BrowserFetchTest, WaitsForContentBetweenTheMarkersOneEventPerPass)
{
    struct Case {
        const char* what;
        Text limit1;
        Text limit2;
        std::vector<std::optional<Text>> reads;
        Text expected;
        int passes;
    };
    const Text READY = u"<div id=\"result\">JL-1\r\n</div>";
    const Case cases[] = {
        {"both markers: blank, then filled",
         u"<div id=\"result\">",
         u"</div>",
         {u"<div id=\"result\"></div>", u"<div id=\"result\"> \r\n </div>", READY},
         u"<div id=\"result\">JL-1\n</div>",
         3},
        {"failed reads keep waiting",
         u"<div id=\"result\">",
         u"</div>",
         {std::nullopt, std::nullopt, READY},
         u"<div id=\"result\">JL-1\n</div>",
         3},
        {"start marker only",
         u"<td id=\"jl\">",
         u"",
         {u"<td id=\"jl\"> ", u"<td id=\"jl\">合格</td>"},
         u"<td id=\"jl\">合格</td>",
         2},
        {"end marker only: the old document already counts",
         u"",
         u"</div>",
         {u"<html><head></head><body></body></html>"},
         u"<html><head></head><body></body></html>",
         1},
        {"no markers: any HTML read", u"", u"", {std::nullopt, u"\r\n"}, u"\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SiteRule& rule = rules.RuleStoredFor(u"certs.example");
        rule.limit1 = c.limit1;
        rule.limit2 = c.limit2;
        page.reads = c.reads;
        page.readCount = 0;
        pumped = 0;
        EXPECT_EQ(Fetch(SITE_LINK), c.expected);
        EXPECT_EQ(page.readCount, c.passes);
        EXPECT_EQ(pumped, c.passes);
        EXPECT_EQ(BrowserText(), u"");     // the page is cleared after every call
        EXPECT_EQ(page.liveObjects, 1);    // every document and element was released
        EXPECT_FALSE(toolkit.timerTicks);  // switched off again
        EXPECT_TRUE(toolkit.messages.empty());
    }
}

TEST_F(BrowserFetchTest, TimeLimitGivesTheLastHtmlRead)
{
    page.reads = {u"<div id=\"result\">\r\n</div>old", u"<div id=\"result\">  </div>\r\nlast"};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(SITE_LINK, 50), u"<div id=\"result\">  </div>\nlast");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_GE(page.readCount, 2);
    EXPECT_EQ(pumped, page.readCount);
    EXPECT_EQ(BrowserText(), u"");
    EXPECT_EQ(page.liveObjects, 1);
}

TEST_F(BrowserFetchTest, SaysWhenThePageWasNotReadyInTime)
{
    page.reads = {u"<div id=\"result\"></div>"};
    EXPECT_EQ(FetchErrorOf(SITE_LINK, 50), u"no ready page within 0.05 s");
    page.reads = {u"<div id=\"result\">JL-1</div>"};
    EXPECT_EQ(FetchErrorOf(SITE_LINK, 5000), std::nullopt);
    EXPECT_EQ(FetchErrorOf(u"http://unknown.example/", 5000), u"the site has no rule");
}

TEST_F(BrowserFetchTest, BrowserWindowIsTheMainWindowsChildAndGoesWithTheControl)
{
    const HWND browserWindow = BrowserWindow();
    ASSERT_TRUE(IsWindow(browserWindow));
    EXPECT_EQ(GetParent(browserWindow), ToolkitWindowOf(&toolkit, mainWindow));
    EXPECT_EQ(page.liveObjects, 1);

    ToolkitDestroyControl(&toolkit, browserControl);
    EXPECT_FALSE(IsWindow(browserWindow));
    EXPECT_EQ(BrowserWindow(), 0u);
    EXPECT_EQ(page.liveObjects, 0);  // the fake browser hosted there was let go of
}

TEST_F(BrowserFetchTest, WithoutAutomationObjectNothingIsReadUntilTheTimeLimit)
{
    UnregisterHostedControl(BrowserWindow());
    EXPECT_EQ(page.liveObjects, 0);
    const auto start = std::chrono::steady_clock::now();
    const FetchedPage fetched = FetchBrowserPage(&toolkit, browserControl, rules, SITE_LINK, 300, [this] {
        ++pumped;
        ToolkitWaitForEvent(&toolkit);
    });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(fetched.text, u"");
    EXPECT_EQ(FetchFailureInEnglish(fetched.fetchError), u"no ready page within 0.3 s");
    // The whole time limit was waited, and not much more: no pass ended the wait early.
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
    EXPECT_GE(pumped, 1);
    EXPECT_EQ(BrowserText(), u"");
}

TEST_F(BrowserFetchTest, RefusesAPageWhoseCertificateTheBrowserRefused)
{
    page.reads = {u"<html>the engine's error page</html>"};
    toolkit.browserLoadProblem = BrowserProblem{BrowserProblem::Kind::CertificateRefused,
                                                u"certificate not trusted (unknown issuer or self-signed)"};
    const FetchedPage fetched =
        FetchBrowserPage(&toolkit, browserControl, rules, SITE_LINK, 5000, [this] { ToolkitWaitForEvent(&toolkit); });
    EXPECT_EQ(fetched.text, u"");
    EXPECT_EQ(FetchFailureInEnglish(fetched.fetchError), u"certificate not trusted (unknown issuer or self-signed)");
    EXPECT_EQ(BrowserText(), u"");  // cleared as after any fetch
}

TEST_F(BrowserFetchTest, GoesThroughTheProxyTheHttpFetchWouldTake)
{
    page.reads = {u"<div id=\"result\">JL-1</div>"};
    NetworkSettings network;
    network.proxy.proxy = "http://op:s%3Acret@proxy.lab:3128";
    network.proxy.noproxy = "intra.example";
    const FetchedPage viaProxy = FetchBrowserPage(
        &toolkit, browserControl, rules, SITE_LINK, 5000, [this] { ToolkitWaitForEvent(&toolkit); }, network);
    ASSERT_TRUE(toolkit.browserProxy);
    EXPECT_EQ(toolkit.browserProxy->host, u"proxy.lab");
    EXPECT_EQ(toolkit.browserProxy->port, 3128);
    EXPECT_EQ(toolkit.browserProxy->user, u"op");
    EXPECT_EQ(toolkit.browserProxy->password, u"s:cret");
    EXPECT_EQ(viaProxy.proxy, "http://op:***@proxy.lab:3128");

    SiteRule& rule = rules.RuleStoredFor(u"cert.intra.example");
    rule = rules.RuleFor(u"certs.example");
    rule.name = u"cert.intra.example";
    const FetchedPage direct = FetchBrowserPage(
        &toolkit, browserControl, rules, u"https://cert.intra.example/c", 5000,
        [this] { ToolkitWaitForEvent(&toolkit); }, network);
    EXPECT_FALSE(toolkit.browserProxy);
    EXPECT_EQ(direct.proxy, std::nullopt);
}

TEST(IsPageReadyTest, MarkersEncloseTextThatIsNotBlank)
{
    struct Case {
        Text html;
        Text start;
        Text end;
        bool ready;
    };
    const Case cases[] = {
        {u"", u"", u"", true},
        {u"<p>x</p>", u"", u"", true},
        // End marker only: the text before it, or the whole HTML when it is missing.
        {u"a</div>", u"", u"</div>", true},
        {u" \r\n </div>later", u"", u"</div>", false},
        {u"abc", u"", u"</div>", true},
        {u"\r\n  ", u"", u"</div>", false},
        // Start marker only: up to its second occurrence, or to the end.
        {u"<b>x", u"<b>", u"", true},
        {u"<b> \r\n<b>x", u"<b>", u"", false},
        {u"no marker", u"<b>", u"", false},
        {u"<B>x", u"<b>", u"", false},
        // Both markers.
        {u"<b>x</b>", u"<b>", u"</b>", true},
        {u"<b> \r\n </b>x", u"<b>", u"</b>", false},
        {u"<b>x", u"<b>", u"</b>", true},
        {u"</b>x<b> </b>", u"<b>", u"</b>", false},
        {u"<b></b><b>x</b>", u"<b>", u"</b>", false},
        {u"<b> \r\n x \n</b>", u"<b>", u"</b>", true},
        {u"<b>\t</b>", u"<b>", u"</b>", true},
        {u"<b>x</B>", u"<b>", u"</b>", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPageReady(c.html, c.start, c.end), c.ready)
            << TextToUtf8(c.html) << " | " << TextToUtf8(c.start) << " | " << TextToUtf8(c.end);
        ReadinessTrace trace;
        EXPECT_EQ(IsPageReady(c.html, c.start, c.end, &trace), c.ready) << TextToUtf8(c.html);
    }
}

TEST(IsPageReadyTest, TraceSaysWhereTheMarkersAreAndWhatWasLookedAt)
{
    using Offset = std::optional<std::size_t>;
    struct Case {
        Text html;
        Text start;
        Text end;
        Offset startAt, startAgainAt, endAt;
        std::size_t cutFrom, cutTo;
    };
    const Case cases[] = {
        {u"ab<b> x </b>c<b>", u"<b>", u"</b>", 2, 13, 8, 5, 8},
        {u"ab<b> x c", u"<b>", u"</b>", 2, {}, {}, 5, 9},
        {u"</b>x<b> </b>", u"<b>", u"</b>", 5, {}, 9, 8, 9},  // the end marker before the start is not it
        {u"ab</b>", u"", u"</b>", {}, {}, 2, 0, 2},
        {u"ab", u"<b>", u"", {}, {}, {}, 0, 0},
        {u"ab", u"", u"", {}, {}, {}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TextToUtf8(c.html) + " | " + TextToUtf8(c.start) + " | " + TextToUtf8(c.end));
        ReadinessTrace trace;
        IsPageReady(c.html, c.start, c.end, &trace);
        EXPECT_EQ(trace.startAt, c.startAt);
        EXPECT_EQ(trace.startAgainAt, c.startAgainAt);
        EXPECT_EQ(trace.endAt, c.endAt);
        EXPECT_EQ(trace.cutFrom, c.cutFrom);
        EXPECT_EQ(trace.cutTo, c.cutTo);
    }
}

}  // namespace
