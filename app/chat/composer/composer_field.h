#pragma once

#include "app/desktop/desktop_prefs.h"

#include <QPlainTextEdit>

#include <functional>

namespace sarn {

// What an Enter press in the composer does.
enum class EnterAction {
    // Left to the text field: a line break, or the input method's own use.
    field,
    // Consumed: sends when there is text, else nothing (no line break either).
    send,
};

// Decides an Enter or keypad-Enter press by the send-key preference. While an input method is
// composing the press belongs to the composition.
EnterAction enterAction(Qt::KeyboardModifiers modifiers, bool composing, SendKey sendKey);

// The composer's text field: 1 to 5 lines growing with its content, Enter by the send-key
// preference (read at each press), and the paste action handed to `onPaste`.
class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMinLines = 1;
    static constexpr int kMaxLines = 5;
    static constexpr int kTextPx = 16;

    explicit ComposerField(QWidget *parent = nullptr);

    std::function<void()> onSend;
    std::function<void()> onPaste;

    // An input method shows a composition that is not committed yet.
    bool composing() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    // Files dragged onto the field are left to the screen's drop target, which sends them.
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int heightFor(int lines) const;
    void fitHeight();

    bool _fitted = false;
};

} // namespace sarn
