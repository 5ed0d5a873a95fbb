/*
 * Edits a plain text field on behalf of controls outside it. Each edit first ends any composition,
 * then works on the copy that textCursor() returns and hands it back with setTextCursor, so the
 * field takes its caret from the edited copy.
 */
#include "app/chat/composer/text_edits.h"

#include "kit/ui/graphemes.h"

#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace sarn {

namespace {

// Ends a composition the input method still shows, without inserting it.
void dropComposition(QPlainTextEdit *field) {
    const QTextLayout *layout = field->textCursor().block().layout();
    if (!layout || layout->preeditAreaText().isEmpty()) return;
    QInputMethodEvent clear;
    // A default event has neither composed nor committed text, so the field clears what was being
    // composed and inserts nothing.
    QCoreApplication::sendEvent(field, &clear);
}

} // namespace

void insertText(QPlainTextEdit *field, const QString &text) {
    dropComposition(field);
    QTextCursor cursor = field->textCursor();
    cursor.insertText(text);
    field->setTextCursor(cursor);
}

void backspaceGrapheme(QPlainTextEdit *field) {
    dropComposition(field);
    QTextCursor cursor = field->textCursor();
    if (cursor.hasSelection()) {
        cursor.removeSelectedText();
        field->setTextCursor(cursor);
        return;
    }
    const int caret = cursor.position();
    if (caret <= 0) return;
    const QString before = field->toPlainText().left(caret);
    // Cursor positions and QString sizes both count UTF-16 units. With "a" and a two-unit emoji
    // before a caret at 3, one unit is left, so units 1 to 3 go.
    const int start = static_cast<int>(kit::dropLastGrapheme(before).size());
    cursor.setPosition(start);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    field->setTextCursor(cursor);
}

} // namespace sarn
