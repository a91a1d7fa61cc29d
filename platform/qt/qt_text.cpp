// Reading and writing the controls' texts.
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "platform/qt/qt_backend.h"

namespace {

QtToolkit& Self(Toolkit* toolkit)
{
    return *static_cast<QtToolkit*>(toolkit);
}

// A text box holds LF line ends; the program reads and writes CR LF.
QString WithLineFeeds(TextView text)
{
    QString lines = ToQString(text);
    lines.replace(u"\r\n"_qs, u"\n"_qs);
    lines.replace(u'\r', u'\n');
    return lines;
}

// The document of a rich-edit box; null for any other control.
QTextDocument* RichEditDocument(Toolkit* toolkit, ControlHandle box)
{
    QtControl* record = Self(toolkit).Find(box);
    if (!record || record->kind != QtControlKind::RichEdit) return nullptr;
    return static_cast<QTextEdit*>(record->widget.data())->document();
}

// Line n of a rich-edit box (0 the first); an invalid block when there is no such box or line.
QTextBlock RichEditLine(Toolkit* toolkit, ControlHandle box, int line)
{
    QTextDocument* document = RichEditDocument(toolkit, box);
    return document ? document->findBlockByNumber(line) : QTextBlock();
}

}  // namespace

Text QtGetText(Toolkit* toolkit, ControlHandle control)
{
    QtControl* record = Self(toolkit).Find(control);
    if (!record) return Text();
    switch (record->kind) {
        case QtControlKind::Window:
            return ToText(record->widget->windowTitle());
        case QtControlKind::Label:
            return ToText(static_cast<QLabel*>(record->widget.data())->text());
        case QtControlKind::RichEdit:
            return ToText(static_cast<QTextEdit*>(record->widget.data())->toPlainText().replace(u'\n', u"\r\n"_qs));
        case QtControlKind::Browser:
            return record->document ? ToText(record->document->Address()) : Text();
    }
    return Text();
}

void QtSetText(Toolkit* toolkit, ControlHandle control, TextView text)
{
    QtControl* record = Self(toolkit).Find(control);
    if (!record) return;
    switch (record->kind) {
        case QtControlKind::Window:
            record->widget->setWindowTitle(ToQString(text));
            break;
        case QtControlKind::Label:
            static_cast<QLabel*>(record->widget.data())->setText(ToQString(text));
            break;
        case QtControlKind::RichEdit: {
            auto* box = static_cast<QTextEdit*>(record->widget.data());
            box->setPlainText(WithLineFeeds(text));
            // setPlainText leaves the caret at the start; keys typed next (the rest of a scan
            // half typed when its beginning is put back) must go on behind the text.
            box->moveCursor(QTextCursor::End);
            break;
        }
        case QtControlKind::Browser:
            if (record->document) NavigateBrowser(*record->document, text);
            break;
    }
}

// Position n inserts the text as line n (0 the first); a position past the last line appends it.
void QtAddLine(Toolkit* toolkit, ControlHandle box, int position, TextView text)
{
    QTextDocument* document = RichEditDocument(toolkit, box);
    if (!document) return;
    QString line = WithLineFeeds(text);
    QTextCursor cursor(document);
    // The normal format: text put in next to a coloured line does not take its colour.
    const QTextCharFormat normal;
    if (document->isEmpty()) {
        cursor.insertText(line, normal);
        return;
    }
    QTextBlock before = document->findBlockByNumber(position < 0 ? 0 : position);
    if (before.isValid()) {
        cursor.setPosition(before.position());
        cursor.insertText(line + u'\n', normal);
    } else {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(u'\n' + line, normal);
    }
}

void QtRemoveLine(Toolkit* toolkit, ControlHandle box, int line)
{
    const QTextBlock block = RichEditLine(toolkit, box, line);
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // The line end goes with the line: the one after it, or for the last line the one before it.
    if (block.next().isValid())
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    else if (block.previous().isValid()) {
        cursor.setPosition(block.previous().position() + block.previous().length() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

void QtPaintNow(Toolkit* toolkit, ControlHandle control)
{
    QtControl* record = Self(toolkit).Find(control);
    if (!record || !record->widget) return;
    // repaint() paints at once and reads no event: nothing of the user's reaches the program.
    if (auto* box = qobject_cast<QTextEdit*>(record->widget.data()))
        box->viewport()->repaint();
    else
        record->widget->repaint();
}

void QtSetLineColour(Toolkit* toolkit, ControlHandle box, int line, TextColour colour)
{
    const QTextBlock block = RichEditLine(toolkit, box, line);
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    switch (colour) {
        case TextColour::Normal:
            format.setForeground(QPalette().text());
            break;
        case TextColour::Red:
            format.setForeground(QColor(0xC0, 0x00, 0x00));
            break;
        case TextColour::Grey:
            format.setForeground(QColor(0x80, 0x80, 0x80));
            break;
    }
    cursor.mergeCharFormat(format);
}
