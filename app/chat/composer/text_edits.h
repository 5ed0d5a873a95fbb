#pragma once

#include <QString>

class QPlainTextEdit;

namespace sarn {

// Replaces the field's selection with `text` and puts the caret after it; any input-method
// composition is dropped.
void insertText(QPlainTextEdit *field, const QString &text);

// The emoji panel's backspace: deletes the selection, else the one user-perceived character
// (a whole emoji sequence, a flag, a letter with its marks) before the caret.
void backspaceGrapheme(QPlainTextEdit *field);

} // namespace sarn
