// Message boxes: modal over the program's window, with the warning icon and an OK button.
#include <QMessageBox>

#include "platform/qt/qt_backend.h"

void QtShowMessageBox(Toolkit* toolkit, TextView title, TextView text, MessageIcon icon)
{
    auto& self = *static_cast<QtToolkit*>(toolkit);
    QMessageBox::Icon qtIcon = QMessageBox::Warning;
    switch (icon) {
        case MessageIcon::Warning:
            qtIcon = QMessageBox::Warning;
            break;
    }
    QString lines = ToQString(text);
    lines.replace(u"\r\n"_qs, u"\n"_qs);
    QMessageBox box(qtIcon, ToQString(title), lines, QMessageBox::Ok, self.currentWindow);
    // The text may hold a scanned link: shown as it is, never interpreted as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
