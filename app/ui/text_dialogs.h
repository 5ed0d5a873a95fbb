#pragma once

#include "kit/task.h"

#include <QString>

#include <optional>

class QWidget;

namespace sarn {

// A text dialog: a title, a field and the buttons "取消" (no result) and "保存". The field is one
// line (lines 1) or grows from 2 to `maxLines` lines; it is focused at once. `maxLength` 0 sets
// no limit. Object names: "textDialogField", "textDialogCancel", "textDialogSave".
struct TextAsk {
    QString title;
    QString text;
    QString hint;
    int maxLength = 0;
    int maxLines = 1;
    // Save closes with the text trimmed; otherwise as typed.
    bool trim = true;
    QString saveLabel; // "保存" when empty
};
kit::Task<std::optional<QString>> askText(QWidget *anchor, TextAsk ask);

// A read-only dialog: a title, selectable and scrollable text and the one button "关闭"
// ("textDialogClose").
kit::Task<> showTextDialog(QWidget *anchor, const QString &title, const QString &text);

// A confirmation with "取消" and `confirmLabel` (the only confirming button); true when
// confirmed.
kit::Task<bool> confirm(QWidget *anchor, const QString &title, const QString &text,
                        const QString &confirmLabel, bool destructive = false);

} // namespace sarn
