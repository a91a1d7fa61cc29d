#include <QImage>
#include <functional>
#include <string>

#include "tests/platform/qt/qt_toolkit_fixture.h"
#include "tests/support/loopback_server.h"

namespace {

class QtBrowserTest : public QtToolkitTest {
protected:
    void SetUp() override
    {
        QtToolkitTest::SetUp();
        browser = ToolkitCreateBrowser(toolkit, 0, 35, 500, 400, u"");
        ToolkitHideControl(toolkit, browser);
    }

    // Asks for the document at every event, as a fetch does, until its HTML satisfies `wanted`
    // or 10 s of ticks have passed; the last HTML read, if any.
    std::optional<Text> ReadUntil(const std::function<bool(const Text&)>& wanted)
    {
        ToolkitSetTimerTicks(toolkit, true);
        std::optional<Text> html;
        for (int ticks = 0; ticks < 100;) {
            RequestOuterHtml(toolkit, browser);
            html = LastOuterHtml(toolkit, browser);
            if (html && wanted(*html)) break;
            ToolkitEvent event = ToolkitWaitForEvent(toolkit);
            ticks += event == ToolkitEvent::Timer;
            if (event == ToolkitEvent::Other) {
                EXPECT_EQ(ToolkitEventControl(toolkit), browser);
                ++changeEvents;
            }
        }
        ToolkitSetTimerTicks(toolkit, false);
        return html;
    }

    // The browser control's frame as it is drawn, the engine's view in it included.
    QColor CentreOfBrowser()
    {
        const QImage image = QtWidgetOf(toolkit, browser)->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    void WaitTicks(int count)
    {
        ToolkitSetTimerTicks(toolkit, true);
        for (int ticks = 0; ticks < count;) ticks += ToolkitWaitForEvent(toolkit) == ToolkitEvent::Timer;
        ToolkitSetTimerTicks(toolkit, false);
    }

    static bool Holds(const Text& html, const Text& part) { return html.find(part) != Text::npos; }

    ControlHandle browser = NO_CONTROL;
    int changeEvents = 0;
};

TEST_F(QtBrowserTest, PageSourceReadsBackAsTheEngineSerialisesIt)
{
    ToolkitSetPageSource(toolkit, browser, u"<p id=x hidden>证书</p>\r\n<script>document.title='t'</script>");
    std::optional<Text> html = ReadUntil([](const Text& h) { return Holds(h, u"证书"); });
    EXPECT_EQ(html,
              u"<html><head><title>t</title></head><body><p id=\"x\" hidden=\"\">证书</p>\n"
              u"<script>document.title='t'</script></body></html>");
    EXPECT_GE(changeEvents, 1);

    // Emptying forgets what was read of the page at once; the empty document reads back later.
    ToolkitSetPageSource(toolkit, browser, u"");
    EXPECT_EQ(LastOuterHtml(toolkit, browser), std::nullopt);
    html = ReadUntil([](const Text&) { return true; });
    EXPECT_EQ(html, u"<html><head></head><body></body></html>");

    // A document that was never read and is left again is never taken for its successor.
    ToolkitSetPageSource(toolkit, browser, u"<p>left unread</p>");
    WaitTicks(5);
    ToolkitSetPageSource(toolkit, browser, u"<p>next</p>");
    html = ReadUntil([](const Text&) { return true; });
    EXPECT_EQ(html, u"<html><head></head><body><p>next</p></body></html>");
}

TEST_F(QtBrowserTest, NavigatesToWebAddressesAndReadsThePageAfterItsScriptsRan)
{
    LoopbackServer server(
        {SendBytes("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                   "<div id=\"result\"></div><script>setTimeout(function () {"
                   " document.getElementById('result').textContent = 'JL-2026'; }, 200)"
                   "</script>")});
    Text pageAddress = u"http://127.0.0.1:" + Utf8ToText(std::to_string(server.Port())) + u"/cert.html?id=1";
    struct Case {
        Text address;
        Text expectedPart;
        Text addressRead;  // as the engine keeps it
    };
    const Case cases[] = {
        {pageAddress, u"<div id=\"result\">JL-2026</div>", pageAddress},
        {u"data:text/html,<b>data page</b>", u"<b>data page</b>", u"data:text/html,%3Cb%3Edata page%3C/b%3E"},
    };
    Text previousPart;
    for (const Case& c : cases) {
        SCOPED_TRACE(TextToUtf8(c.address));
        ToolkitSetText(toolkit, browser, c.address);
        std::optional<Text> html = ReadUntil([&](const Text& h) {
            // The page that was left may still answer until the new one commits: never taken.
            EXPECT_TRUE(previousPart.empty() || !Holds(h, previousPart)) << TextToUtf8(h);
            return Holds(h, c.expectedPart);
        });
        previousPart = c.expectedPart;
        ASSERT_TRUE(html.has_value());
        EXPECT_TRUE(Holds(*html, c.expectedPart)) << TextToUtf8(*html);
        EXPECT_EQ(ToolkitGetText(toolkit, browser), c.addressRead);
    }
    EXPECT_EQ(server.Request().rfind("GET /cert.html?id=1 HTTP/1.1\r\n", 0), 0u) << server.Request();
}

// A page is loaded first, so that an address that started anything would show: the control keeps
// the page and its address.
TEST_F(QtBrowserTest, EmptyAndNonWebAddressesStartNothing)
{
    const Text page = u"data:text/html,<p>kept</p>";
    ToolkitSetText(toolkit, browser, page);
    ASSERT_TRUE(Holds(ReadUntil([](const Text& html) { return Holds(html, u"kept"); }).value_or(u""), u"kept"));
    const Text loaded = ToolkitGetText(toolkit, browser);  // as the engine spells the address
    ASSERT_FALSE(loaded.empty());
    for (const Text& address : {Text(u""), Text(u"file:///etc/hostname"), Text(u"javascript:alert(1)")}) {
        SCOPED_TRACE(TextToUtf8(address));
        ToolkitSetText(toolkit, browser, address);
        WaitTicks(3);
        EXPECT_EQ(ToolkitGetText(toolkit, browser), loaded);
        EXPECT_TRUE(Holds(ReadUntil([](const Text& html) { return Holds(html, u"kept"); }).value_or(u""), u"kept"));
    }
}

// The engine comes from its own module, loaded after the application object was made (this program
// links no engine library either): a shown control draws the page its scripts built.
TEST_F(QtBrowserTest, TheEngineLoadedFromItsModuleDrawsThePageItsScriptsBuilt)
{
    ToolkitSetPageSource(toolkit, browser,
                         u"<body style=\"margin:0\"><script>document.body.style.background = '#00c000';"
                         u"document.body.dataset.ran = 'yes'</script></body>");
    ASSERT_TRUE(ReadUntil([](const Text& html) { return Holds(html, u"data-ran=\"yes\""); }).has_value());
    QtWidgetOf(toolkit, browser)->show();
    for (int tries = 0; tries < 50 && CentreOfBrowser() != QColor(0x00, 0xc0, 0x00); ++tries) WaitTicks(1);
    EXPECT_EQ(CentreOfBrowser(), QColor(0x00, 0xc0, 0x00)) << CentreOfBrowser().name().toStdString();
}

// The engine takes long to start, so a window opened with a browser control is painted first; the
// engine starts from the event loop right after, before the first keystroke could be handled.
TEST_F(QtToolkitTest, TheBrowserEngineStartsRightAfterItsWindowIsFirstPainted)
{
    const ControlHandle second = ToolkitOpenWindow(toolkit, 0, 0, 500, 400, u"second", WINDOW_CENTRED);
    const ControlHandle browser = ToolkitCreateBrowser(toolkit, 0, 35, 500, 400, u"");
    ToolkitHideControl(toolkit, browser);
    QWidget* control = QtWidgetOf(toolkit, browser);
    ASSERT_NE(control, nullptr);
    const auto engineView = [control] {
        for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->inherits("QWebEngineView")) return child;
        return static_cast<QWidget*>(nullptr);
    };
    EXPECT_EQ(engineView(), nullptr);
    EXPECT_FALSE(control->isVisible());

    DrainEvents();
    QWidget* view = engineView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(500, 400));
    EXPECT_FALSE(view->isVisible());
    ToolkitDestroyControl(toolkit, second);
}

}  // namespace
