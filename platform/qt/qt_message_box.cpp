// Message boxes: modal over the program's window, with the warning icon and an OK button; and
// notices, the same box shown inside the window without taking the keyboard from it.
#include <QAbstractButton>
#include <QMessageBox>
#include <algorithm>

#include "platform/qt/qt_backend.h"

namespace {

// The text may hold a scanned link: shown as it is, never interpreted as markup.
QMessageBox* NewBox(QtToolkit& self, TextView title, TextView text, MessageIcon icon)
{
    QMessageBox::Icon qtIcon = QMessageBox::Warning;
    switch (icon) {
        case MessageIcon::Warning:
            qtIcon = QMessageBox::Warning;
            break;
    }
    QString lines = ToQString(text);
    lines.replace(u"\r\n"_qs, u"\n"_qs);
    auto* box = new QMessageBox(qtIcon, ToQString(title), lines, QMessageBox::Ok, self.currentWindow);
    box->setTextFormat(Qt::PlainText);
    return box;
}

}  // namespace

void QtShowMessageBox(Toolkit* toolkit, TextView title, TextView text, MessageIcon icon)
{
    const std::unique_ptr<QMessageBox> box(NewBox(*static_cast<QtToolkit*>(toolkit), title, text, icon));
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
}

// A scanner types into whatever has the keyboard: a box that took it would swallow the next scan's
// characters and close on its Enter. A window of its own can be given the keyboard by the window
// manager whatever it asks for, so the notice is no window: it lies inside the program's window,
// over the foot of the log, where it hides no new line; neither it nor its button takes the focus.
void QtShowNotice(Toolkit* toolkit, TextView title, TextView text, MessageIcon icon)
{
    auto& self = *static_cast<QtToolkit*>(toolkit);
    QtCloseNotices(toolkit);
    QWidget* window = self.currentWindow;
    if (window == nullptr) return;
    QMessageBox* box = NewBox(self, title, text, icon);
    box->setWindowFlags(Qt::Widget);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAutoFillBackground(true);
    box->setFocusPolicy(Qt::NoFocus);
    for (QAbstractButton* button : box->buttons()) button->setFocusPolicy(Qt::NoFocus);
    box->adjustSize();
    const int margin = 10;
    box->resize(std::min(box->width(), window->width() - 2 * margin), box->height());
    box->move((window->width() - box->width()) / 2, window->height() - box->height() - margin);
    box->raise();
    box->show();
    self.notice = box;
}

void QtCloseNotices(Toolkit* toolkit)
{
    auto& self = *static_cast<QtToolkit*>(toolkit);
    if (self.notice) self.notice->close();
    self.notice = nullptr;
}
