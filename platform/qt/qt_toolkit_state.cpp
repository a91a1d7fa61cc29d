// The Qt toolkit's record: its controls, its event queue and its table of operations.
#include "platform/qt/qt_backend.h"

const ToolkitOps QT_TOOLKIT_OPS = {
    QtOpenWindow,     QtCreateLabel,    QtCreateRichEdit, QtCreateBrowser,   QtHideControl,
    QtSetFocus,       QtGetText,        QtSetText,        QtAddLine,         QtSetPageSource,
    QtWindowOf,       QtDestroyControl, QtWaitForEvent,   QtEventControl,    QtEventType,
    QtShowMessageBox, QtSetTimerTicks,  QtSetLineColour,  QtSetBrowserProxy, QtBrowserLoadProblem,
    QtRemoveLine,     QtPaintNow,       QtShowNotice,     QtCloseNotices,
};

namespace {
constexpr int TICK_MS = 100;
}

QtToolkit::QtToolkit(int& argc, char** argv) : Toolkit{&QT_TOOLKIT_OPS}, application(argc, argv)
{
    ticker.setInterval(TICK_MS);
    QObject::connect(&ticker, &QTimer::timeout, [this] {
        for (const QtEvent& event : events)
            if (event.kind == ToolkitEvent::Timer) return;
        Queue({ToolkitEvent::Timer});
    });
}

QtToolkit::~QtToolkit()
{
    // Answers still on their way must find no reader, and the windows (with their controls) go
    // before the application object that they need.
    for (QtControl& control : controls) ForgetBrowser(control);
    for (QtControl& control : controls) {
        if (control.kind != QtControlKind::Window) continue;
        DestroyWindow(control.systemWindow);
        delete control.widget.data();
    }
}

QtControl* QtToolkit::Find(ControlHandle handle)
{
    if (handle < 1 || static_cast<std::size_t>(handle) > controls.size()) return nullptr;
    QtControl& control = controls[static_cast<std::size_t>(handle) - 1];
    return control.widget ? &control : nullptr;
}

ControlHandle QtToolkit::Add(QtControl control)
{
    const bool isWindow = control.kind == QtControlKind::Window;
    control.systemWindow = CreateSystemWindow(isWindow ? 0 : currentSystemWindow);
    if (isWindow) currentSystemWindow = control.systemWindow;
    controls.push_back(std::move(control));
    return static_cast<ControlHandle>(controls.size());
}

void QtToolkit::Queue(QtEvent event)
{
    events.push_back(event);
}

QtToolkit* AsQtToolkit(Toolkit* toolkit)
{
    return toolkit && toolkit->ops == &QT_TOOLKIT_OPS ? static_cast<QtToolkit*>(toolkit) : nullptr;
}

QWidget* QtWidgetOf(Toolkit* toolkit, ControlHandle control)
{
    QtToolkit* self = AsQtToolkit(toolkit);
    QtControl* record = self ? self->Find(control) : nullptr;
    return record ? record->widget.data() : nullptr;
}

QString ToQString(TextView text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

Text ToText(const QString& text)
{
    return text.toStdU16String();
}
