// The event loop and the registration run on the headless toolkit, against the real demo site and
// the real spreadsheet server, in a program folder of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/headless_registration.h"
#include "pipeline/registration_run.h"
#include "platform/toolkit/headless_toolkit.h"
#include "tests/support/demo_site_process.h"
#include "tests/support/log_lines.h"
#include "tests/support/python_workbooks.h"

namespace {

using nlohmann::json;

const std::filesystem::path BIN_DIR = CERTLEDGER_BIN_DIR;
constexpr const char* FIRST_CERTIFICATE = "/cert/verify?no=JD2026-0413";
constexpr const char* SECOND_CERTIFICATE = "/zs/query.aspx?zsbh=JJL26-00871";
// Sequence number, the eight fields of the first demo certificate, the constant of config.ini.
const json FIRST_ROW = json::parse(R"([1, "数字压力计", "YBS-WB (0~2.5)MPa", "20230817-052", "JD2026-0413",
    "2026年04月13日", "2027年04月12日", "东川市计量检定测试所", "合格", "扫码登记"])");

// The headless toolkit on which the operator types `typedMeanwhile` into the scan box while a run
// adds its log line. With the desktop toolkit this happens while a browser fetch handles events;
// the headless one handles none during a run, so the keystrokes are played here.
struct TypingDuringRuns : HeadlessToolkit {
    TypingDuringRuns();
    ControlHandle scanBox = NO_CONTROL;
    Text typedMeanwhile;
};

const ToolkitOps& HeadlessOps()
{
    static const HeadlessToolkit headless;
    return *headless.ops;
}

const ToolkitOps TYPING_DURING_RUNS_OPS = [] {
    ToolkitOps ops = HeadlessOps();
    ops.AddLine = [](Toolkit* toolkit, ControlHandle box, int position, TextView line) {
        auto& self = *static_cast<TypingDuringRuns*>(toolkit);
        self.ControlOf(self.scanBox).text += self.typedMeanwhile;
        self.typedMeanwhile.clear();
        HeadlessOps().AddLine(toolkit, box, position, line);
    };
    return ops;
}();

TypingDuringRuns::TypingDuringRuns()
{
    ops = &TYPING_DURING_RUNS_OPS;
}

class Registering : public testing::Test {
protected:
    static void SetUpTestSuite() { StartPlatformServices(); }
    static void TearDownTestSuite() { StopPlatformServices(); }

    void SetUp() override
    {
        ASSERT_NE(site.Port(), 0);
        std::filesystem::copy_file(BIN_DIR / "config.ini", programDir.path / "config.ini");
        std::filesystem::copy_file(BIN_DIR / "s1.xlsx", programDir.path / "s1.xlsx");
        app.files = LedgerFilesIn(programDir.path);
        LoadSiteRules(app.rules, programDir.path / "config.ini");
        app.window = OpenMainWindow(toolkit);
        toolkit.scanBox = app.window.scanBox;
    }

    Text Link(const char* address, const char* target) const { return Utf8ToText(site.Link(address, target)); }
    void Type(TextView keys) { toolkit.Type(app.window.scanBox, keys); }
    void RunUntilClosed()
    {
        while (WaitAndDispatchEvent(app) != ToolkitEvent::CloseWindow) {}
    }
    Text ScanBoxText() { return toolkit.ControlOf(app.window.scanBox).text; }
    std::vector<std::string> LogLines() { return LinesOf(toolkit.ControlOf(app.window.logBox).text); }
    json DataRows(int lastRow)
    {
        return CellsReadByOpenpyxl(scripts, app.files.ledgerPath, FIRST_DATA_ROW, lastRow, 10);
    }

    DemoSiteProcess site;
    TempDir programDir;
    TempDir scripts;  // openpyxl's scripts, kept out of the program folder
    TypingDuringRuns toolkit;
    Application app;
};

TEST_F(Registering, AScanTypedKeyByKeyRegistersOnceAtItsEnter)
{
    Type(Link("127.0.0.1", FIRST_CERTIFICATE) + u"\n");
    RunUntilClosed();

    EXPECT_EQ(DataRows(6), json::array({FIRST_ROW, json(std::vector<json>(10))}));
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(AfterTimeOfDay(LogLines()[0]), "--添加了记录：数字压力计--20230817-052");
    EXPECT_EQ(ScanBoxText(), u"");
    EXPECT_EQ(toolkit.focus, app.window.scanBox);
    EXPECT_TRUE(toolkit.messages.empty());
}

TEST_F(Registering, KeystrokesMadeDuringARunLandInTheEmptiedBoxAndRegisterNext)
{
    Type(Link("127.0.0.1", FIRST_CERTIFICATE) + u"\n" + Link("127.0.0.2", SECOND_CERTIFICATE) + u"\n");
    RunUntilClosed();

    const json rows = DataRows(6);
    EXPECT_EQ(rows[0], FIRST_ROW);
    EXPECT_EQ(rows[1][0], 2);
    EXPECT_EQ(rows[1][1], "电子天平");
    ASSERT_EQ(LogLines().size(), 2u);
    EXPECT_EQ(AfterTimeOfDay(LogLines()[0]), "--添加了记录：电子天平--DT22A1907135");  // the newest on top
    EXPECT_EQ(ScanBoxText(), u"");
}

TEST_F(Registering, AKeystrokeRestoresADeletedLedgerBeforeAnyScanIsComplete)
{
    Type(u"h");
    RunUntilClosed();
    ASSERT_TRUE(std::filesystem::is_regular_file(app.files.ledgerPath));

    std::filesystem::remove(app.files.ledgerPath);
    Type(u"t");
    RunUntilClosed();
    EXPECT_TRUE(std::filesystem::is_regular_file(app.files.ledgerPath));
    EXPECT_EQ(ScanBoxText(), u"ht");
    EXPECT_TRUE(LogLines().empty());
}

// A link of an unknown site, one without "://" (whose empty key finds the empty rule) and an Enter
// alone all have a rule with nothing to write: each is warned about and logged as a failure, none
// writes a row, and the box is emptied.
TEST_F(Registering, AScanWithoutARuleIsLoggedAsAFailureAndWritesNoRow)
{
    struct Case {
        const char* name;
        Text keys;
        bool warned;
        std::string logStart;
    };
    const Text unknown = Link("127.0.0.9", FIRST_CERTIFICATE);
    const Text withoutScheme = Link("127.0.0.1", FIRST_CERTIFICATE).substr(7);
    const Case cases[] = {
        {"unknown site", unknown + u"\n", true, "--登记失败：" + TextToUtf8(unknown) + "--未能识别的链接"},
        {"no scheme", withoutScheme + u"\n", true, "--登记失败：" + TextToUtf8(withoutScheme) + "--未能识别的链接"},
        {"Enter alone", u"\n", true, "--登记失败：--未能识别的链接"},
    };
    for (const Case& scan : cases) {
        SCOPED_TRACE(scan.name);
        toolkit.messages.clear();
        toolkit.ControlOf(app.window.logBox).text.clear();

        Type(scan.keys);
        RunUntilClosed();

        ASSERT_EQ(toolkit.messages.size(), scan.warned ? 1u : 0u);
        if (scan.warned) {
            EXPECT_TRUE(toolkit.messages[0].notice);  // the scan box keeps the keyboard
            EXPECT_EQ(toolkit.messages[0].title, u"提示");
            EXPECT_EQ(toolkit.messages[0].text, u"未能识别的链接:\r\n" + scan.keys.substr(0, scan.keys.size() - 1));
        }
        EXPECT_EQ(DataRows(5)[0][0], nullptr);
        ASSERT_EQ(LogLines().size(), 1u);
        EXPECT_EQ(AfterTimeOfDay(LogLines()[0]).substr(0, scan.logStart.size()), scan.logStart);
        EXPECT_EQ(ScanBoxText(), u"");
    }
}

// The warning stays while the next scan is being typed and goes when that scan is complete.
TEST_F(Registering, TheWarningGoesWhenTheNextScanIsComplete)
{
    Type(Link("127.0.0.9", FIRST_CERTIFICATE) + u"\n");
    RunUntilClosed();
    ASSERT_EQ(toolkit.messages.size(), 1u);
    EXPECT_TRUE(toolkit.noticeOpen);

    const Text next = Link("127.0.0.1", FIRST_CERTIFICATE);
    Type(next.substr(0, 10));
    RunUntilClosed();
    EXPECT_TRUE(toolkit.noticeOpen);

    Type(next.substr(10) + u"\n");
    RunUntilClosed();
    EXPECT_FALSE(toolkit.noticeOpen);
    EXPECT_EQ(AfterTimeOfDay(LogLines()[0]), "--添加了记录：数字压力计--20230817-052");
}

// What --register does with a link without "://": the warning on stderr's side, the failure line
// out, and a batch that did not register everything.
TEST_F(Registering, ALinkWithoutSchemeFailsTheBatch)
{
    const Text withoutScheme = Link("127.0.0.1", FIRST_CERTIFICATE).substr(7);
    ASSERT_TRUE(withoutScheme.starts_with(u"127.0.0.1:"));
    HeadlessToolkit batchToolkit;
    std::ostringstream out;
    EXPECT_FALSE(RegisterLinks(batchToolkit, app.rules, app.files, {withoutScheme}, out));
    EXPECT_EQ(AfterTimeOfDay(out.str()), "--登记失败：" + TextToUtf8(withoutScheme) + "--未能识别的链接\n");
    ASSERT_EQ(batchToolkit.messages.size(), 1u);
    EXPECT_EQ(batchToolkit.messages[0].text, u"未能识别的链接:\r\n" + withoutScheme);
    EXPECT_EQ(DataRows(5)[0][0], nullptr);
}

TEST_F(Registering, TheCloseEventEndsTheLoopAndLeavesLaterEventsUnhandled)
{
    toolkit.QueueEvent(ToolkitEvent::CloseWindow);
    Type(Link("127.0.0.1", FIRST_CERTIFICATE) + u"\n");

    EXPECT_EQ(WaitAndDispatchEvent(app), ToolkitEvent::CloseWindow);
    EXPECT_FALSE(toolkit.queue.empty());
    EXPECT_FALSE(std::filesystem::exists(app.files.ledgerPath));
}

// The line about scans waiting for a retry is the log's first, before any scan.
TEST_F(Registering, TheWindowOpensWithItsFirstLogLine)
{
    Application started;
    HeadlessToolkit itsToolkit;
    itsToolkit.QueueEvent(ToolkitEvent::CloseWindow);
    RunApplication(started, itsToolkit, programDir.path / "config.ini", app.files, Text(u"有 2 条扫描未登记成功"));
    EXPECT_EQ(itsToolkit.ControlOf(started.window.logBox).text, u"有 2 条扫描未登记成功");
}

TEST_F(Registering, ATextChangeWhileARegistrationRunsStartsNothing)
{
    app.registrationRunning = true;
    const Text scan = Link("127.0.0.1", FIRST_CERTIFICATE) + u"\n";
    Type(scan);
    RunUntilClosed();

    EXPECT_EQ(ScanBoxText(), scan.substr(0, scan.size() - 1) + u"\r\n");
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(std::filesystem::exists(app.files.ledgerPath));
}

// What the operator types while a run waits for its page lands behind the run's scan; the run
// keeps it, and when it is a complete scan it is registered next.
TEST_F(Registering, AScanTypedDuringARunIsRegisteredAfterIt)
{
    toolkit.typedMeanwhile = Link("127.0.0.2", SECOND_CERTIFICATE) + u"\r\n";
    Type(Link("127.0.0.1", FIRST_CERTIFICATE) + u"\n");
    RunUntilClosed();

    const json rows = DataRows(7);
    EXPECT_EQ(rows[0], FIRST_ROW);
    EXPECT_EQ(rows[1][1], "电子天平");
    EXPECT_EQ(rows[2][0], nullptr);
    EXPECT_EQ(LogLines().size(), 2u);
    EXPECT_EQ(ScanBoxText(), u"");
}

TEST_F(Registering, AScanBegunDuringARunStaysInTheBox)
{
    const Text begun = Link("127.0.0.2", SECOND_CERTIFICATE).substr(0, 20);
    toolkit.typedMeanwhile = begun;
    Type(Link("127.0.0.1", FIRST_CERTIFICATE) + u"\n");
    RunUntilClosed();
    EXPECT_EQ(ScanBoxText(), begun);
    EXPECT_EQ(LogLines().size(), 1u);

    Type(Link("127.0.0.2", SECOND_CERTIFICATE).substr(20) + u"\n");  // the scanner goes on typing
    RunUntilClosed();
    EXPECT_EQ(DataRows(6)[1][1], "电子天平");
    EXPECT_EQ(ScanBoxText(), u"");
}

TEST(TextTypedAfterScan, IsWhatFollowsTheScansText)
{
    struct Case {
        TextView box, scan, remainder;
    };
    const Case cases[] = {
        {u"link1\r\n", u"link1\r\n", u""},
        {u"link1\r\nlink2\r\n", u"link1\r\n", u"link2\r\n"},
        {u"link1\r\npartial", u"link1\r\n", u"partial"},
        {u"", u"link1\r\n", u""},                // emptied by someone else
        {u"other\r\nlink2", u"link1\r\n", u""},  // replaced by someone else
    };
    for (const Case& c : cases) EXPECT_EQ(TextTypedAfterScan(c.box, c.scan), c.remainder) << TextToUtf8(c.box);
}

TEST(MainWindowLayout, RunApplicationOpensTheWindowWithItsFiveControlsAndEndsAtClose)
{
    TempDir programDir;
    std::filesystem::copy_file(BIN_DIR / "config.ini", programDir.path / "config.ini");
    HeadlessToolkit toolkit;
    Application app;
    RunApplication(app, toolkit, programDir.path / "config.ini", LedgerFilesIn(programDir.path));

    EXPECT_EQ(app.rules.RuleFor(u"127.0.0.3").gethtml, u"web");
    EXPECT_EQ(toolkit.focus, app.window.scanBox);
    const HeadlessControl& window = toolkit.ControlOf(app.window.window);
    EXPECT_EQ(window.text, u"计量检定登记");
    EXPECT_EQ(window.flags,
              WINDOW_CENTRED | WINDOW_TITLE_BAR | WINDOW_MINIMIZE_BOX | WINDOW_NO_MAXIMIZE | WINDOW_FIXED_SIZE);
    struct Expected {
        ControlHandle handle;
        HeadlessControlKind kind;
        int x, y, width, height;
        TextView text;
        bool readOnly, hidden;
    };
    const Expected controls[] = {
        {app.window.window, HeadlessControlKind::Window, 0, 0, 500, 400, u"计量检定登记", false, false},
        {app.window.browserControl, HeadlessControlKind::Browser, 0, 35, 500, 400, u"", false, true},
        {app.window.scanLabel, HeadlessControlKind::Label, 10, 5, 480, 20, u"二维码扫描输入位置：", false, false},
        {app.window.scanBox, HeadlessControlKind::RichEdit, 10, 25, 480, 50, u"", false, false},
        {app.window.logLabel, HeadlessControlKind::Label, 10, 80, 480, 20, u"台账登记日志：", false, false},
        {app.window.logBox, HeadlessControlKind::RichEdit, 10, 100, 480, 300, u"", true, false},
    };
    ControlHandle created = 0;
    for (const Expected& expected : controls) {
        EXPECT_EQ(expected.handle, ++created);  // made in this order
        const HeadlessControl& control = toolkit.ControlOf(expected.handle);
        EXPECT_EQ(control.kind, expected.kind);
        EXPECT_EQ((std::vector{control.x, control.y, control.width, control.height}),
                  (std::vector{expected.x, expected.y, expected.width, expected.height}));
        EXPECT_EQ(control.text, expected.text);
        EXPECT_EQ(control.readOnly, expected.readOnly);
        EXPECT_EQ(control.hidden, expected.hidden);
    }
}

TEST(ProgramDir, IsTheFolderOfThisProgramWithItsSeparator)
{
    const std::string dir = ProgramDir().string();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(dir + "app_tests"));
}

}  // namespace
