// The application on the Qt toolkit (offscreen platform): keystrokes typed into the real scan box
// register rows through the HTTP fetch and through the hidden browser, against the demo site.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/application.h"
#include "platform/qt/qt_backend.h"
#include "tests/support/demo_site_process.h"
#include "tests/support/python_workbooks.h"

namespace {

using nlohmann::json;

QtToolkitPtr theToolkit;
int qtArgc = 1;
char qtProgramName[] = "app_gui_tests";
char* qtArgv[] = {qtProgramName, nullptr};

const std::filesystem::path BIN_DIR = CERTLEDGER_BIN_DIR;

class GuiRegistering : public testing::Test {
protected:
    static void SetUpTestSuite() { StartPlatformServices(); }
    static void TearDownTestSuite() { StopPlatformServices(); }

    void SetUp() override
    {
        ASSERT_NE(theToolkit, nullptr);
        ASSERT_NE(site.Port(), 0);
        std::filesystem::copy_file(BIN_DIR / "config.ini", programDir.path / "config.ini");
        std::filesystem::copy_file(BIN_DIR / "s1.xlsx", programDir.path / "s1.xlsx");
        app.files = LedgerFilesIn(programDir.path);
        LoadSiteRules(app.rules, programDir.path / "config.ini");
        app.window = OpenMainWindow(*theToolkit);
        ToolkitSetFocus(theToolkit.get(), app.window.scanBox);
    }
    void TearDown() override { ToolkitDestroyControl(theToolkit.get(), app.window.window); }

    QWidget* ScanBox() { return QtWidgetOf(theToolkit.get(), app.window.scanBox); }
    QString Link(const char* address, const char* target) const
    {
        return QString::fromStdString(site.Link(address, target));
    }
    // Keystrokes that wait in the system's queue, as a scanner's do while the program is busy; "\n"
    // is the Enter key.
    void PostKeys(const QString& keys)
    {
        for (QChar key : keys) {
            const int code = key == u'\n' ? Qt::Key_Return : 0;
            const QString typed = key == u'\n' ? u"\r"_qs : QString(key);
            QCoreApplication::postEvent(ScanBox(), new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, typed));
            QCoreApplication::postEvent(ScanBox(), new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier, typed));
        }
    }
    // Handles events until the log holds `lines` lines and the events have run dry, or a minute
    // has passed.
    void RunUntilLogged(int lines)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < giveUp) {
            ToolkitSetTimerTicks(theToolkit.get(), true);  // a browser fetch switches them off at its end
            const ToolkitEvent event = WaitAndDispatchEvent(app);
            if (event == ToolkitEvent::Timer && static_cast<int>(LogLines().size()) >= lines) break;
        }
        ToolkitSetTimerTicks(theToolkit.get(), false);
    }
    QStringList LogLines()
    {
        const QString log = static_cast<QTextEdit*>(QtWidgetOf(theToolkit.get(), app.window.logBox))->toPlainText();
        return log.isEmpty() ? QStringList() : log.split('\n');
    }
    QString ScanBoxText() { return static_cast<QTextEdit*>(ScanBox())->toPlainText(); }
    // The warning on screen, if any: a box of its own or one inside the program's window.
    static QMessageBox* ShownWarning()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
            for (QMessageBox* box : widget->findChildren<QMessageBox*>())
                if (box->isVisible()) return box;
        }
        return nullptr;
    }
    // The colour of the text of log line `line` (0 the newest), as "#rrggbb".
    QString LogLineColour(int line)
    {
        const auto* box = static_cast<QTextEdit*>(QtWidgetOf(theToolkit.get(), app.window.logBox));
        const QTextBlock block = box->document()->findBlockByNumber(line);
        return block.begin().fragment().charFormat().foreground().color().name();
    }
    json DataRows(int lastRow)
    {
        return CellsReadByOpenpyxl(scripts, app.files.ledgerPath, FIRST_DATA_ROW, lastRow, 3);
    }
    // The script-built certificate of 127.0.0.3 registered first, the plain one of 127.0.0.1 next.
    void ExpectTheWebCertificateThenThePlainOne()
    {
        EXPECT_TRUE(LogLines()[0].endsWith(u"数字压力计--20230817-052"_qs)) << LogLines()[0].toStdString();
        EXPECT_TRUE(LogLines()[1].endsWith(u"数字多用表--6150A2309K021"_qs)) << LogLines()[1].toStdString();
        EXPECT_EQ(DataRows(7), json::parse(R"([[1, "数字多用表", "DMM-6150 6位半"], [2, "数字压力计",
            "YBS-WB (0~2.5)MPa"], [null, null, null]])"));
    }

    DemoSiteProcess site;
    TempDir programDir;
    TempDir scripts;
    Application app;
};

TEST_F(GuiRegistering, AScanTypedIntoTheBoxRegistersOneRow)
{
    QTest::keyClicks(ScanBox(), Link("127.0.0.1", "/cert/verify?no=JD2026-0413"));
    QTest::keyClick(ScanBox(), Qt::Key_Return);
    RunUntilLogged(1);

    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines()[0].endsWith(u"--添加了记录：数字压力计--20230817-052"_qs)) << LogLines()[0].toStdString();
    EXPECT_EQ(DataRows(6), json::parse(R"([[1, "数字压力计", "YBS-WB (0~2.5)MPa"], [null, null, null]])"));
    EXPECT_EQ(ScanBoxText(), "");
    EXPECT_EQ(QApplication::focusWidget(), ScanBox());
}

TEST_F(GuiRegistering, AnUnknownSiteWarnsAndIsLoggedAsAFailure)
{
    QStringList warnings;
    // Stands in for the operator: reads the warning and presses OK.
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        if (QMessageBox* box = ShownWarning()) {
            warnings << box->windowTitle() + "|" + box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    operatorAtTheDesk.start(10);
    const QString link = Link("127.0.0.9", "/cert/verify?no=JD2026-0413");
    QTest::keyClicks(ScanBox(), link);
    QTest::keyClick(ScanBox(), Qt::Key_Return);
    RunUntilLogged(1);

    EXPECT_EQ(warnings, QStringList{u"提示|未能识别的链接:\n"_qs + link});
    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines()[0].endsWith(u"--登记失败："_qs + link + u"--未能识别的链接"_qs))
        << LogLines()[0].toStdString();
    EXPECT_EQ(LogLineColour(0), "#c00000");
    EXPECT_EQ(ScanBoxText(), "");
}

// The warning about an unknown site leaves the keyboard where it was: the operator scans on while
// it shows, the scanner typing into whatever has the keyboard, and that scan registers its row and
// its line, and closes the warning.
TEST_F(GuiRegistering, AScanMadeWhileTheWarningShowsIsRegistered)
{
    const QString unknown = Link("127.0.0.9", "/cert/verify?no=JD2026-0413");
    const QString known = Link("127.0.0.1", "/cert/verify?no=JD2026-0413");
    // The operator works in the program's window: the scanner's keys go to it.
    ScanBox()->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ScanBox()->window()));
    QString warning;
    QTimer scanner;
    QObject::connect(&scanner, &QTimer::timeout, [&] {
        QMessageBox* box = ShownWarning();
        if (box == nullptr || !warning.isEmpty()) return;
        warning = box->text();
        QWidget* keyboard = QApplication::focusWidget();
        ASSERT_NE(keyboard, nullptr);
        QTest::keyClicks(keyboard, known);
        QTest::keyClick(keyboard, Qt::Key_Return);
    });
    scanner.start(10);
    QTest::keyClicks(ScanBox(), unknown);
    QTest::keyClick(ScanBox(), Qt::Key_Return);
    RunUntilLogged(2);
    scanner.stop();

    EXPECT_EQ(warning, u"未能识别的链接:\n"_qs + unknown);
    ASSERT_EQ(LogLines().size(), 2);
    EXPECT_TRUE(LogLines()[0].endsWith(u"--添加了记录：数字压力计--20230817-052"_qs)) << LogLines()[0].toStdString();
    EXPECT_TRUE(LogLines()[1].endsWith(u"--未能识别的链接"_qs)) << LogLines()[1].toStdString();
    EXPECT_EQ(DataRows(6), json::parse(R"([[1, "数字压力计", "YBS-WB (0~2.5)MPa"], [null, null, null]])"));
    EXPECT_EQ(ShownWarning(), nullptr);
    EXPECT_EQ(ScanBoxText(), "");
}

// The same certificate scanned twice: the repeat is grey, the row added above it keeps its colour.
TEST_F(GuiRegistering, ARepeatedCertificateIsGreyAndTheRowAddedIsNot)
{
    const QString link = Link("127.0.0.1", "/cert/verify?no=JD2026-0413");
    for (int scan = 1; scan <= 2; ++scan) {
        QTest::keyClicks(ScanBox(), link);
        QTest::keyClick(ScanBox(), Qt::Key_Return);
        RunUntilLogged(scan);
    }
    ASSERT_EQ(LogLines().size(), 2);
    EXPECT_TRUE(LogLines()[0].endsWith(u"--未重复登记：已在第 5 行--数字压力计--20230817-052"_qs))
        << LogLines()[0].toStdString();
    EXPECT_EQ(LogLineColour(0), "#808080");
    EXPECT_EQ(LogLineColour(1), QPalette().text().color().name());
    EXPECT_EQ(DataRows(6), json::parse(R"([[1, "数字压力计", "YBS-WB (0~2.5)MPa"], [null, null, null]])"));
}

// The script-built page comes through the hidden browser, which handles events while it waits:
// the scan typed meanwhile must neither start a second run nor be lost.
TEST_F(GuiRegistering, AScanTypedDuringABrowserFetchIsRegisteredAfterIt)
{
    QTest::keyClicks(ScanBox(), Link("127.0.0.3", "/m/cert.html?id=JL-DC-2026-01587"));
    QTest::keyClick(ScanBox(), Qt::Key_Return);
    PostKeys(Link("127.0.0.1", "/cert/verify?no=JD2026-0413") + u'\n');
    RunUntilLogged(2);

    ASSERT_EQ(LogLines().size(), 2);
    ExpectTheWebCertificateThenThePlainOne();
    EXPECT_EQ(ScanBoxText(), "");
}

// The scanner is halfway through the next link when the fetch ends: the half is put back into the
// box and the rest is typed behind it, so the box ends with the scan's line end again.
TEST_F(GuiRegistering, AScanHalfTypedDuringABrowserFetchIsCompletedAfterIt)
{
    QTest::keyClicks(ScanBox(), Link("127.0.0.3", "/m/cert.html?id=JL-DC-2026-01587"));
    QTest::keyClick(ScanBox(), Qt::Key_Return);
    const QString secondLink = Link("127.0.0.1", "/cert/verify?no=JD2026-0413");
    const qsizetype half = secondLink.size() / 2;
    PostKeys(secondLink.left(half));
    RunUntilLogged(1);
    ASSERT_EQ(ScanBoxText(), secondLink.left(half));

    QTest::keyClicks(ScanBox(), secondLink.mid(half));
    QTest::keyClick(ScanBox(), Qt::Key_Return);
    RunUntilLogged(2);

    ASSERT_EQ(LogLines().size(), 2) << "scan box: " << ScanBoxText().toStdString();
    ExpectTheWebCertificateThenThePlainOne();
    EXPECT_EQ(ScanBoxText(), "");
}

// The operator works in another program while scanning: the run gives the scan box the focus
// within its own window and leaves the other program's window in front.
TEST_F(GuiRegistering, ARunLeavesAnotherActiveWindowActive)
{
    QWidget otherProgram;
    otherProgram.show();
    otherProgram.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otherProgram));
    QtWidgetOf(theToolkit.get(), app.window.logBox)->setFocus();

    QTest::keyClicks(ScanBox(), Link("127.0.0.1", "/cert/verify?no=JD2026-0413"));
    QTest::keyClick(ScanBox(), Qt::Key_Return);
    RunUntilLogged(1);

    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_EQ(QApplication::activeWindow(), &otherProgram);
    EXPECT_EQ(ScanBox()->window()->focusWidget(), ScanBox());
}

}  // namespace

int main(int argc, char** argv)
{
    // Never a real window from a test, whatever display the caller has.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    // Only when tests run, not when they are merely listed.
    class QtToolkitEnvironment : public ::testing::Environment {
        void SetUp() override { theToolkit = StartQtToolkit(qtArgc, qtArgv); }
        void TearDown() override { theToolkit.reset(); }
    };
    ::testing::AddGlobalTestEnvironment(new QtToolkitEnvironment);
    return RUN_ALL_TESTS();
}
