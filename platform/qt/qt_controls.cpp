// Labels and rich-edit boxes, and what every control shares: hiding, focus, handles, destruction.
#include <QLabel>
#include <QTextEdit>

#include "platform/qt/qt_backend.h"

namespace {

QtToolkit& Self(Toolkit* toolkit)
{
    return *static_cast<QtToolkit*>(toolkit);
}

}  // namespace

ControlHandle QtCreateLabel(Toolkit* toolkit, int x, int y, int width, int height, TextView text)
{
    auto& self = Self(toolkit);
    if (!self.currentWindow) return NO_CONTROL;
    auto* label = new QLabel(self.currentWindow);
    label->setTextFormat(Qt::PlainText);
    label->setText(ToQString(text));
    label->setGeometry(x, y, width, height);
    label->show();
    return self.Add({QtControlKind::Label, label, nullptr});
}

ControlHandle QtCreateRichEdit(Toolkit* toolkit, int x, int y, int width, int height, bool readOnly)
{
    auto& self = Self(toolkit);
    if (!self.currentWindow) return NO_CONTROL;
    auto* box = new QTextEdit(self.currentWindow);
    box->setAcceptRichText(false);
    box->setReadOnly(readOnly);
    box->setGeometry(x, y, width, height);
    ControlHandle handle = self.NextHandle();
    QObject::connect(box, &QTextEdit::textChanged, box, [&self, handle] {
        self.Queue({ToolkitEvent::ControlEvent, handle, ControlEventType::TextChange});
    });
    box->show();
    return self.Add({QtControlKind::RichEdit, box, nullptr});
}

void QtHideControl(Toolkit* toolkit, ControlHandle control)
{
    if (QtControl* record = Self(toolkit).Find(control)) record->widget->hide();
}

void QtSetFocus(Toolkit* toolkit, ControlHandle control)
{
    QtControl* record = Self(toolkit).Find(control);
    if (!record) return;
    // Within its window only: an inactive window keeps the control as the one that gets the keys
    // once the operator comes back to it, and is neither activated nor raised over the program
    // the operator works in.
    record->widget->setFocus(Qt::OtherFocusReason);
}

SystemWindow QtWindowOf(Toolkit* toolkit, ControlHandle control)
{
    const QtControl* record = Self(toolkit).Find(control);
    return record ? record->systemWindow : 0;
}

void QtDestroyControl(Toolkit* toolkit, ControlHandle control)
{
    auto& self = Self(toolkit);
    QtControl* record = self.Find(control);
    if (!record) return;
    // The browsers go first (also those among a window's children); the system window takes its
    // children's along.
    QWidget* doomed = record->widget;
    for (QtControl& other : self.controls)
        if (other.widget && (other.widget == doomed || doomed->isAncestorOf(other.widget))) ForgetBrowser(other);
    DestroyWindow(record->systemWindow);
    delete doomed;
}
