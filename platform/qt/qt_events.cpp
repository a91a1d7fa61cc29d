// The toolkit's event queue: Qt's signals fill it, WaitForEvent drains it.
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>

#include "platform/qt/qt_backend.h"

ToolkitEvent QtWaitForEvent(Toolkit* toolkit)
{
    auto& self = *static_cast<QtToolkit*>(toolkit);
    while (self.events.empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // No exec() runs, and processEvents alone never carries out deleteLater (Qt WebEngine
        // relies on it). Safe here: only the program's own frames are on the stack.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    self.lastEvent = self.events.front();
    self.events.pop_front();
    return self.lastEvent.kind;
}

ControlHandle QtEventControl(Toolkit* toolkit)
{
    return static_cast<QtToolkit*>(toolkit)->lastEvent.control;
}

ControlEventType QtEventType(Toolkit* toolkit)
{
    return static_cast<QtToolkit*>(toolkit)->lastEvent.type;
}

void QtSetTimerTicks(Toolkit* toolkit, bool on)
{
    QtToolkit* self = static_cast<QtToolkit*>(toolkit);
    if (on) {
        if (!self->ticker.isActive()) self->ticker.start();
        return;
    }
    self->ticker.stop();
    std::erase_if(self->events, [](const QtEvent& event) { return event.kind == ToolkitEvent::Timer; });
}
