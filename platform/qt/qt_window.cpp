// The top-level window: client size, placement and decorations from the toolkit's flags.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "platform/qt/qt_backend.h"

namespace {

// Every close request (close box, system menu, Alt+F4, QWidget::close) becomes an event; what
// happens then is the program's decision, never Qt's.
class ToolkitWindow : public QWidget {
public:
    ToolkitWindow(QtToolkit& toolkit, ControlHandle handle, Qt::WindowFlags flags)
        : QWidget(nullptr, flags), toolkit_(toolkit), handle_(handle)
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        toolkit_.Queue({ToolkitEvent::CloseWindow, handle_});
    }

    // The browser engine takes long to start: its controls start it only once the window is on
    // screen and painted, from the event loop, before any keystroke can be handled.
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (painted_) return;
        painted_ = true;
        QTimer::singleShot(0, this, [this] { toolkit_.StartBrowsersIn(this); });
    }

private:
    QtToolkit& toolkit_;
    ControlHandle handle_;
    bool painted_ = false;
};

Qt::WindowFlags QtWindowFlags(unsigned flags)
{
    Qt::WindowFlags qtFlags = Qt::Window;
    if (flags & WINDOW_TITLE_BAR)
        qtFlags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    else
        qtFlags |= Qt::FramelessWindowHint;
    if (flags & WINDOW_MINIMIZE_BOX) qtFlags |= Qt::WindowMinimizeButtonHint;
    if (!(flags & WINDOW_NO_MAXIMIZE)) qtFlags |= Qt::WindowMaximizeButtonHint;
    return qtFlags;
}

}  // namespace

ControlHandle QtOpenWindow(Toolkit* toolkit, int x, int y, int width, int height, TextView title, unsigned flags)
{
    auto& self = *static_cast<QtToolkit*>(toolkit);
    ControlHandle handle = self.NextHandle();
    auto* window = new ToolkitWindow(self, handle, QtWindowFlags(flags));
    window->setWindowTitle(ToQString(title));
    if (flags & WINDOW_FIXED_SIZE)
        window->setFixedSize(width, height);
    else
        window->resize(width, height);
    if (flags & WINDOW_CENTRED) {
        // QRect::center() would round a pixel off on even sizes.
        QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        x = screen.x() + (screen.width() - width) / 2;
        y = screen.y() + (screen.height() - height) / 2;
    }
    window->move(x, y);
    window->show();
    self.currentWindow = window;
    return self.Add({QtControlKind::Window, window, nullptr});
}
