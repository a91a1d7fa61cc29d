/*
 * Checks the Qt backend of the toolkit from both sides: a test acts through the toolkit's
 * functions, then reads the outcome through them and from the Qt widget that QtWidgetOf gives for
 * a handle. The fixture opens a new 500 by 400 window for each test, and controls are added to it
 * as needed. User input is played with QTest or a timer. DrainEvents empties the queue, so a count
 * covers what was queued since the previous drain.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <set>

#include "tests/platform/qt/qt_toolkit_fixture.h"

namespace {

// The five controls with the main window's geometry, in its order.
struct MainWindowControls {
    // These are handles, not owned widgets: destroying the window ends the controls with it, so
    // nothing has to be destroyed one by one.
    ControlHandle browser, scanLabel, scanBox, logLabel, logBox;
};

// Goes through the ops table, while other tests here call functions such as ToolkitCreateRichEdit
// directly, so both routes are exercised.
MainWindowControls CreateMainWindowControls(Toolkit* toolkit)
{
    const ToolkitOps& ops = *toolkit->ops;
    MainWindowControls controls{};
    // At y 35 to 435 the browser's area overlaps the scan box and both log controls. It is hidden
    // at once and serves as the invisible case in the geometry test.
    controls.browser = ops.CreateBrowser(toolkit, 0, 35, 500, 400, u"");
    ops.HideControl(toolkit, controls.browser);
    controls.scanLabel = ops.CreateLabel(toolkit, 10, 5, 480, 20, u"二维码扫描输入位置：");
    // The last argument makes the box read-only: false for the scan box, true for the log box
    // below.
    controls.scanBox = ops.CreateRichEdit(toolkit, 10, 25, 480, 50, false);
    controls.logLabel = ops.CreateLabel(toolkit, 10, 80, 480, 20, u"台账登记日志：");
    controls.logBox = ops.CreateRichEdit(toolkit, 10, 100, 480, 300, true);
    return controls;
}

// Counts the events of one type that reach a widget, for as long as it lives.
class QtEventSpy : public QObject {
public:
    // The count belongs to the caller and is held by reference, so it must be declared before the
    // spy and outlive it.
    QtEventSpy(QWidget* widget, QEvent::Type type, int& count) : type_(type), count_(count)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The comparison adds 0 or 1. The base class then returns false, which lets the event go
        // on to the widget, so watching does not alter what is watched.
        count_ += event->type() == type_;
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type type_;
    int& count_;
};

TEST_F(QtToolkitTest, WindowHasFixedClientSizeCentredWithoutMaximizeBox)
{
    QWidget* widget = QtWidgetOf(toolkit, window);
    ASSERT_NE(widget, nullptr);
    // The available area leaves out panels and docks, and the window is centred within it. With an
    // area of 800 by 600 at the origin, the expected position is ((800 - 500) / 2, (600 - 400) /
    // 2) = (150, 100).
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(widget->size(), QSize(500, 400));
    // Equal minimum and maximum sizes are what keep a Qt window from being resized.
    EXPECT_EQ(widget->minimumSize(), QSize(500, 400));
    EXPECT_EQ(widget->maximumSize(), QSize(500, 400));
    EXPECT_EQ(widget->pos(), QPoint(screen.x() + (screen.width() - 500) / 2, screen.y() + (screen.height() - 400) / 2));
    Qt::WindowFlags flags = widget->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(widget->isVisible());
    EXPECT_FALSE(widget->isMaximized() || widget->isMinimized());
    EXPECT_EQ(ToolkitGetText(toolkit, window), u"计量检定登记");
}

TEST_F(QtToolkitTest, ControlsSitWhereTheyWereCreatedInSystemWindowsOfTheirOwn)
{
    MainWindowControls controls = CreateMainWindowControls(toolkit);
    struct Expected {
        ControlHandle control;
        QRect geometry;
        bool visible;
    };
    // The rectangles repeat those given in CreateMainWindowControls; change both together.
    const Expected table[] = {
        {controls.browser, {0, 35, 500, 400}, false}, {controls.scanLabel, {10, 5, 480, 20}, true},
        {controls.scanBox, {10, 25, 480, 50}, true},  {controls.logLabel, {10, 80, 480, 20}, true},
        {controls.logBox, {10, 100, 480, 300}, true},
    };
    QWidget* parent = QtWidgetOf(toolkit, window);
    const SystemWindow parentWindow = ToolkitWindowOf(toolkit, window);
    EXPECT_TRUE(IsWindow(parentWindow));
    // A parent of 0 marks a top-level window; the controls below must have this window as their
    // parent instead.
    EXPECT_EQ(GetParent(parentWindow), 0u);
    // Starts with the main window's own id, so a control that merely shared its parent's system
    // window would fail the insertion at the end of the loop, as would two controls sharing one.
    std::set<SystemWindow> systemWindows{parentWindow};
    for (const Expected& expected : table) {
        SCOPED_TRACE(expected.control);
        QWidget* widget = QtWidgetOf(toolkit, expected.control);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), parent);
        EXPECT_EQ(widget->geometry(), expected.geometry);
        EXPECT_EQ(widget->isVisible(), expected.visible);
        const SystemWindow systemWindow = ToolkitWindowOf(toolkit, expected.control);
        EXPECT_TRUE(IsWindow(systemWindow));
        EXPECT_EQ(GetParent(systemWindow), parentWindow);
        EXPECT_TRUE(systemWindows.insert(systemWindow).second);
    }
    EXPECT_EQ(ToolkitGetText(toolkit, controls.scanLabel), u"二维码扫描输入位置：");
    // The static casts rely on a rich edit being a QTextEdit underneath; another widget class
    // there would make them undefined behaviour.
    EXPECT_FALSE(static_cast<QTextEdit*>(QtWidgetOf(toolkit, controls.scanBox))->isReadOnly());
    EXPECT_TRUE(static_cast<QTextEdit*>(QtWidgetOf(toolkit, controls.logBox))->isReadOnly());

    // Both ids are taken before anything is destroyed, because a destroyed control's handle gives
    // 0 and its old id could no longer be asked for.
    const SystemWindow labelWindow = ToolkitWindowOf(toolkit, controls.logLabel);
    const SystemWindow boxWindow = ToolkitWindowOf(toolkit, controls.logBox);
    ToolkitDestroyControl(toolkit, controls.logLabel);
    EXPECT_EQ(ToolkitWindowOf(toolkit, controls.logLabel), 0u);
    EXPECT_FALSE(IsWindow(labelWindow));
    // A handle that outlives its control reads as empty text, and its neighbour keeps the same
    // system window.
    EXPECT_EQ(ToolkitGetText(toolkit, controls.logLabel), u"");
    EXPECT_EQ(ToolkitWindowOf(toolkit, controls.logBox), boxWindow);

    // The window takes the system windows of its controls along.
    ToolkitDestroyControl(toolkit, window);
    // TearDown destroys this same window handle once more, so the test also relies on the toolkit
    // accepting a handle that is already gone.
    EXPECT_FALSE(IsWindow(parentWindow));
    EXPECT_FALSE(IsWindow(boxWindow));
    EXPECT_EQ(ToolkitWindowOf(toolkit, controls.logBox), 0u);
}

TEST_F(QtToolkitTest, TypedKeysQueueOneTextChangeEachAndLineEndsReadAsCrLf)
{
    MainWindowControls controls = CreateMainWindowControls(toolkit);
    ToolkitSetFocus(toolkit, controls.scanBox);
    EXPECT_EQ(QApplication::focusWidget(), QtWidgetOf(toolkit, controls.scanBox));
    // Drops whatever creating the controls and moving the focus queued, so the exact counts below
    // cover the typing alone.
    DrainEvents();

    const QString link = u"http://127.0.0.1/m/cert.html?id=JL-DC-2026-01587"_qs;
    QTest::keyClicks(QtWidgetOf(toolkit, controls.scanBox), link);
    QTest::keyClick(QtWidgetOf(toolkit, controls.scanBox), Qt::Key_Return);
    // The log box is read-only: keys sent to it must neither change its text nor queue an event.
    QTest::keyClicks(QtWidgetOf(toolkit, controls.logBox), u"typed"_qs);
    std::vector<SeenEvent> events = DrainEvents();

    // One change for each character and one for Return: the link has 48 characters, so 49 are
    // expected.
    EXPECT_EQ(TextChangesOf(events, controls.scanBox), link.size() + 1);
    EXPECT_EQ(TextChangesOf(events, controls.logBox), 0);
    // Return opens a new empty line, which reads back as a single CR LF at the end of the text.
    EXPECT_EQ(ToolkitGetText(toolkit, controls.scanBox), ToText(link) + u"\r\n");
    EXPECT_EQ(ToolkitGetText(toolkit, controls.logBox), u"");
}

TEST_F(QtToolkitTest, SetTextAndAddLineReplaceAndPrependLines)
{
    ControlHandle box = ToolkitCreateRichEdit(toolkit, 10, 100, 480, 300, true);
    ControlHandle label = ToolkitCreateLabel(toolkit, 10, 80, 480, 20, u"a");
    struct Step {
        const char* what;
        void (*apply)(Toolkit* toolkit, ControlHandle box);
        Text expected;
    };
    // The steps share one box and build on each other, so their order matters. Index 0 puts a line
    // on top; index 9, with two lines present, lies past the end and appends. In the replacing
    // step CR LF, a lone CR and a lone LF each count as one line end, and all read back as CR LF.
    const Step steps[] = {
        {"first line into the empty box", [](Toolkit* t, ControlHandle b) { t->ops->AddLine(t, b, 0, u"one"); },
         u"one"},
        {"a line on top", [](Toolkit* t, ControlHandle b) { t->ops->AddLine(t, b, 0, u"two"); }, u"two\r\none"},
        {"a line past the last", [](Toolkit* t, ControlHandle b) { t->ops->AddLine(t, b, 9, u"end"); },
         u"two\r\none\r\nend"},
        {"replaced with CR LF lines", [](Toolkit* t, ControlHandle b) { t->ops->SetText(t, b, u"x\r\ny\rz\n"); },
         u"x\r\ny\r\nz\r\n"},
        {"emptied", [](Toolkit* t, ControlHandle b) { t->ops->SetText(t, b, u""); }, u""},
        {"<b> stays text", [](Toolkit* t, ControlHandle b) { t->ops->AddLine(t, b, 0, u"<b>中</b>"); }, u"<b>中</b>"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply(toolkit, box);
        EXPECT_EQ(ToolkitGetText(toolkit, box), step.expected);
        // At least one, since a single call may change the document more than once. Draining in
        // each step also keeps its changes out of the next step's count.
        EXPECT_GE(TextChangesOf(DrainEvents(), box), 1);
    }
    ToolkitSetText(toolkit, label, u"<i>台账</i>");
    EXPECT_EQ(ToolkitGetText(toolkit, label), u"<i>台账</i>");
    // Plain text has to be set explicitly: Qt's automatic format would take the tags for markup
    // and show the text in italics.
    EXPECT_EQ(static_cast<QLabel*>(QtWidgetOf(toolkit, label))->textFormat(), Qt::PlainText);
}

// A scan half typed when the box text is put back goes on behind that text, so the box ends with
// the scan's line end again.
TEST_F(QtToolkitTest, KeysTypedAfterSetTextGoBehindTheText)
{
    MainWindowControls controls = CreateMainWindowControls(toolkit);
    QWidget* scanBox = QtWidgetOf(toolkit, controls.scanBox);
    ToolkitSetFocus(toolkit, controls.scanBox);
    QTest::keyClicks(scanBox, u"typed before"_qs);
    // The new text breaks off inside "verify" and the keys that follow complete it. That works
    // only if the cursor stands behind the new text; at its start, where QTextEdit leaves it after
    // setPlainText, "ify?no=1" and the line end would come first.
    ToolkitSetText(toolkit, controls.scanBox, u"http://127.0.0.1/cert/ver");
    QTest::keyClicks(scanBox, u"ify?no=1"_qs);
    QTest::keyClick(scanBox, Qt::Key_Return);
    EXPECT_EQ(ToolkitGetText(toolkit, controls.scanBox), u"http://127.0.0.1/cert/verify?no=1\r\n");
}

// An operator working in another program keeps it in front: the focus moves within the toolkit's
// window only.
TEST_F(QtToolkitTest, SetFocusNeitherActivatesNorRaisesTheWindow)
{
    MainWindowControls controls = CreateMainWindowControls(toolkit);
    QWidget other;
    other.show();
    other.activateWindow();
    // Unless the other window is really active here, the checks below would prove nothing, so the
    // test stops.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QWidget* mainWindow = QtWidgetOf(toolkit, window);
    int restackings = 0;
    // Installed once the other window is in front, so the count covers what happens from SetFocus
    // on.
    QtEventSpy spy(mainWindow, QEvent::ZOrderChange, restackings);

    ToolkitSetFocus(toolkit, controls.scanBox);
    DrainEvents();

    EXPECT_EQ(QApplication::activeWindow(), &other);
    EXPECT_FALSE(mainWindow->isActiveWindow());
    EXPECT_EQ(restackings, 0);
    // Each Qt window remembers its own focus widget while inactive. The window is asked, not the
    // application, whose focus widget belongs to the active window.
    EXPECT_EQ(mainWindow->focusWidget(), QtWidgetOf(toolkit, controls.scanBox));
}

TEST_F(QtToolkitTest, CloseRequestIsQueuedAndTheWindowStaysOpen)
{
    QWidget* widget = QtWidgetOf(toolkit, window);
    // False means that the widget refused the close event; the request is passed on as an event
    // and the program decides.
    EXPECT_FALSE(widget->close());
    std::vector<SeenEvent> events = DrainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ToolkitEvent::CloseWindow);
    EXPECT_EQ(events[0].control, window);
    EXPECT_TRUE(widget->isVisible());
    // The handle still leads to the same widget, so the window was not closed and made anew.
    EXPECT_EQ(QtWidgetOf(toolkit, window), widget);
}

TEST_F(QtToolkitTest, TimerEventsArriveOnlyWhileTicksAreOn)
{
    ToolkitSetTimerTicks(toolkit, true);
    // Three waits in a row show that the ticks repeat and are not a single shot.
    for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(ToolkitWaitForEvent(toolkit), ToolkitEvent::Timer);
    ToolkitSetTimerTicks(toolkit, false);
    // With the ticks off, the next event is the close request made well after several periods.
    QTimer::singleShot(350, QtWidgetOf(toolkit, window), [widget = QtWidgetOf(toolkit, window)] { widget->close(); });
    // A tick still arriving during the delay would be returned first, as Timer, and fail this
    // check.
    EXPECT_EQ(ToolkitWaitForEvent(toolkit), ToolkitEvent::CloseWindow);
}

TEST_F(QtToolkitTest, MessageBoxIsModalWithWarningIconAndOkAndReturnsWhenClosed)
{
    struct Seen {
        bool shown = false;
        bool modal = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title, text;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::StandardButtons buttons;
    } seen;
    // Stands in for the user: finds the box once it runs and presses OK.
    QTimer user;
    // ToolkitShowMessageBox does not return until the box is closed, so the press has to come from
    // a timer that fires in the event loop running meanwhile.
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer may fire before the box is up, and again after it was pressed; both ticks are
        // ignored.
        if (!box || seen.shown) return;
        // Everything is copied before the click, since the box may be gone once the call returns.
        seen = {true,        box->isModal(),    box->icon(),           box->windowTitle(),
                box->text(), box->textFormat(), box->standardButtons()};
        box->button(QMessageBox::Ok)->click();
    });
    user.start(10);
    ToolkitShowMessageBox(toolkit, u"提示", u"未能识别的链接:\r\nhttp://x/<b>1</b>", MessageIcon::Warning);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.title, u"提示"_qs);
    // The CR LF given to the call arrives as a single LF, and the tags stay visible as text.
    EXPECT_EQ(seen.text, u"未能识别的链接:\nhttp://x/<b>1</b>"_qs);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
