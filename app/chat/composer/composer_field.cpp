#include "app/chat/composer/composer_field.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace sarn {

namespace {

constexpr int kPadY = 8;
// px, so that rounding never brings up a scroll bar for the last line.
constexpr int kSlack = 2;

} // namespace

EnterAction enterAction(Qt::KeyboardModifiers modifiers, bool composing, SendKey sendKey) {
    if (composing) return EnterAction::field;
    if (sendKey == SendKey::modEnter)
        return modifiers & (Qt::ControlModifier | Qt::MetaModifier) ? EnterAction::send
                                                                    : EnterAction::field;
    const auto held = Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier;
    return modifiers & held ? EnterAction::field : EnterAction::send;
}

ComposerField::ComposerField(QWidget *parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("ChatComposer"));
    QFont f = font();
    f.setPixelSize(kTextPx);
    setFont(f);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { fitHeight(); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { fitHeight(); });
    fitHeight();
}

bool ComposerField::composing() const {
    const QTextLayout *layout = textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

int ComposerField::heightFor(int lines) const {
    // What the frame, the style's padding and the viewport's margins take, as laid out now;
    // before the first layout, the theme's padding.
    const int overhead =
        viewport()->height() > 0 ? height() - viewport()->height() : 2 * frameWidth() + 2 * kPadY;
    const QFontMetrics fm(font());
    return lines * fm.lineSpacing() + overhead +
           static_cast<int>(std::ceil(2 * document()->documentMargin())) + kSlack;
}

void ComposerField::fitHeight() {
    // Visual lines, wrapped ones included.
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    setVerticalScrollBarPolicy(lines > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int want = heightFor(std::clamp(lines, kMinLines, kMaxLines));
    if (want != height()) setFixedHeight(want);
}

void ComposerField::resizeEvent(QResizeEvent *event) {
    QPlainTextEdit::resizeEvent(event);
    // The first real layout tells what the frame and padding take.
    if (!_fitted && viewport()->height() > 0) {
        _fitted = true;
        fitHeight();
    }
}

QSize ComposerField::sizeHint() const { return {200, height()}; }
QSize ComposerField::minimumSizeHint() const { return {60, heightFor(kMinLines)}; }

void ComposerField::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Paste) && onPaste) {
        event->accept();
        onPaste();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const bool inComposition = composing();
    // Keypad Enter carries the keypad modifier; it counts as plain Enter.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (inComposition) {
        // The input method takes its Enter before it reaches here; where one comes through, it
        // confirms the composition as typed and sends nothing.
        const QString preedit = textCursor().block().layout()->preeditAreaText();
        QInputMethodEvent commit;
        commit.setCommitString(preedit);
        QCoreApplication::sendEvent(this, &commit);
        QGuiApplication::inputMethod()->reset();
        event->accept();
        return;
    }
    if (enterAction(mods, false, DesktopPrefs::I().sendKey) == EnterAction::field) {
        // Always a plain line break, whichever modifier came with it.
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        event->accept();
        return;
    }
    event->accept();
    if (onSend) onSend();
}

bool ComposerField::canInsertFromMimeData(const QMimeData *source) const {
    for (const QUrl &url : source->urls())
        if (url.isLocalFile()) return false;
    return QPlainTextEdit::canInsertFromMimeData(source);
}

void ComposerField::insertFromMimeData(const QMimeData *source) {
    // The paste action (shortcut or menu) reads the clipboard itself; drops go the usual way.
    if (onPaste && source == QGuiApplication::clipboard()->mimeData()) {
        onPaste();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

} // namespace sarn
