// The Qt toolkit's inside, shared by its files and by the tests that look at the real widgets.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <memory>
#include <variant>
#include <vector>

#include "platform/qt/browser_document.h"
#include "platform/qt/qt_toolkit.h"

enum class QtControlKind { Window, Label, RichEdit, Browser };

struct QtControl {
    QtControlKind kind = QtControlKind::Label;
    QPointer<QWidget> widget;                   // null once destroyed, also when its window went first
    std::shared_ptr<BrowserDocument> document;  // browser controls only
    HWND systemWindow = 0;                      // a child of its window's, destroyed with it
};

struct QtEvent {
    ToolkitEvent kind = ToolkitEvent::None;
    ControlHandle control = NO_CONTROL;
    ControlEventType type = ControlEventType::Other;
};

struct QtToolkit : Toolkit {
    QtToolkit(int& argc, char** argv);
    ~QtToolkit();
    QtToolkit(const QtToolkit&) = delete;
    QtToolkit& operator=(const QtToolkit&) = delete;

    // The record of a live control; null for 0, unknown and destroyed handles.
    QtControl* Find(ControlHandle handle);
    // The handle the next Add gives, for signal handlers connected before it.
    ControlHandle NextHandle() const { return static_cast<ControlHandle>(controls.size() + 1); }
    // Records the control with a system window of its own: a top-level one for a window, which
    // becomes the current one, a child of the current window's for the others.
    ControlHandle Add(QtControl control);
    void Queue(QtEvent event);
    // Starts the engine of every browser control in `window` that has not started yet.
    void StartBrowsersIn(QWidget* window);
    // The browser engine, its module loaded by the first call; or the line saying why it cannot be.
    std::variant<BrowserEngine*, QString> BrowserEngineOrProblem();

    QApplication application;         // first: everything below is Qt's and goes before it
    std::vector<QtControl> controls;  // handle n is controls[n - 1]; never reused
    QPointer<QWidget> currentWindow;
    QPointer<QWidget> notice;  // the notice on screen, if any
    HWND currentSystemWindow = 0;
    std::deque<QtEvent> events;
    QtEvent lastEvent;
    QTimer ticker;
    std::optional<BrowserProxy> browserProxy;  // the proxy the browser goes through, if any
    BrowserEngine* browserEngine = nullptr;    // once its module is loaded
    QString browserEngineProblem;              // why its module cannot be loaded, once tried
};

extern const ToolkitOps QT_TOOLKIT_OPS;

// The Qt toolkit behind `toolkit`, or null when it is another backend.
QtToolkit* AsQtToolkit(Toolkit* toolkit);
// The widget behind a control handle of the Qt toolkit; null when there is none.
QWidget* QtWidgetOf(Toolkit* toolkit, ControlHandle control);

QString ToQString(TextView text);
Text ToText(const QString& text);
// Starts loading `address` in a browser control when it is a web address; anything else starts
// nothing and gives false.
bool NavigateBrowser(BrowserDocument& browser, TextView address);
// Hosts the automation object (IWebBrowser2) of a new browser control in its system window, for
// AtlAxGetControl.
void HostBrowserAutomation(const QtControl& browser);
// Before a control goes: its document reader stops, so that answers still on their way find none,
// and the automation object of a browser is let go of (references still held elsewhere fail from
// then on).
void ForgetBrowser(QtControl& control);

// The operations of the table, one file per concern.
ControlHandle QtOpenWindow(Toolkit* toolkit, int x, int y, int width, int height, TextView title, unsigned flags);
ControlHandle QtCreateLabel(Toolkit* toolkit, int x, int y, int width, int height, TextView text);
ControlHandle QtCreateRichEdit(Toolkit* toolkit, int x, int y, int width, int height, bool readOnly);
ControlHandle QtCreateBrowser(Toolkit* toolkit, int x, int y, int width, int height, TextView startAddress);
void QtHideControl(Toolkit* toolkit, ControlHandle control);
void QtSetFocus(Toolkit* toolkit, ControlHandle control);
Text QtGetText(Toolkit* toolkit, ControlHandle control);
void QtSetText(Toolkit* toolkit, ControlHandle control, TextView text);
void QtAddLine(Toolkit* toolkit, ControlHandle box, int position, TextView text);
void QtSetLineColour(Toolkit* toolkit, ControlHandle box, int line, TextColour colour);
void QtRemoveLine(Toolkit* toolkit, ControlHandle box, int line);
void QtPaintNow(Toolkit* toolkit, ControlHandle control);
void QtShowNotice(Toolkit* toolkit, TextView title, TextView text, MessageIcon icon);
void QtCloseNotices(Toolkit* toolkit);
void QtSetPageSource(Toolkit* toolkit, ControlHandle browser, TextView html);
SystemWindow QtWindowOf(Toolkit* toolkit, ControlHandle control);
void QtDestroyControl(Toolkit* toolkit, ControlHandle control);
ToolkitEvent QtWaitForEvent(Toolkit* toolkit);
ControlHandle QtEventControl(Toolkit* toolkit);
ControlEventType QtEventType(Toolkit* toolkit);
void QtShowMessageBox(Toolkit* toolkit, TextView title, TextView text, MessageIcon icon);
void QtSetTimerTicks(Toolkit* toolkit, bool on);
void QtSetBrowserProxy(Toolkit* toolkit, const BrowserProxy* proxy);
std::optional<BrowserProblem> QtBrowserLoadProblem(Toolkit* toolkit, ControlHandle browser);
