/*
 * Builds the modal dialogs that ask for a text, show a text or ask for a yes or no, each as a
 * coroutine that finishes when its dialog closes. The first two fill a content widget and pass it
 * to kit::showDialog(), and their buttons close it through the overlay found around that content;
 * confirm() leaves the building to kit::showMessageDialog(). The closing value is checked for its
 * type, so a dialog closed without an answer gives none or false.
 */
#include "app/ui/text_dialogs.h"

#include "app/l10n/l10n.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace sarn {

namespace {

QPushButton *dialogButton(const QString &label, const QString &name, QWidget *parent) {
    auto *b = new QPushButton(label, parent);
    b->setObjectName(name);
    // The flat property also makes the button match the theme's QPushButton[flat="true"] rule,
    // which gives it the brand colour and no border.
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *dialogTitle(const QString &text, QWidget *parent) {
    auto *t = new kit::PlainLabel(text, parent);
    t->setObjectName(QStringLiteral("textDialogTitle"));
    t->setWordWrap(true);
    t->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    return t;
}

} // namespace

kit::Task<std::optional<QString>> askText(QWidget *anchor, TextAsk ask) {
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("textAskDialog"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(14);
    col->addWidget(dialogTitle(ask.title, content));
    // The two kinds of editor share no method for reading their text, so each branch stores its
    // own reader here for the save button.
    std::function<QString()> read;
    QWidget *focus = nullptr;
    if (ask.maxLines <= 1) {
        auto *field = new QLineEdit(ask.text, content);
        field->setObjectName(QStringLiteral("textDialogField"));
        field->setPlaceholderText(ask.hint);
        if (ask.maxLength > 0) field->setMaxLength(ask.maxLength);
        col->addWidget(field);
        read = [field] { return field->text(); };
        focus = field;
    } else {
        auto *field = new QPlainTextEdit(ask.text, content);
        field->setObjectName(QStringLiteral("textDialogField"));
        field->setPlaceholderText(ask.hint);
        const int line = field->fontMetrics().lineSpacing();
        // With a line spacing of 20 and maxLines 5 the field may be 56 to 116 pixels high; with
        // maxLines 2 both bounds are 56 and the height is fixed. Longer text scrolls.
        field->setMinimumHeight(2 * line + 16);
        field->setMaximumHeight(ask.maxLines * line + 16);
        if (ask.maxLength > 0) {
            const int limit = ask.maxLength;
            // QPlainTextEdit has no length limit of its own, so the text is cut after each change.
            // setPlainText() fires this signal again, but the text then fits and the nested call
            // returns at once. It also puts the cursor at the start, hence the move to the end.
            QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, limit] {
                const QString t = field->toPlainText();
                if (t.size() <= limit) return;
                field->setPlainText(t.left(limit));
                field->moveCursor(QTextCursor::End);
            });
        }
        col->addWidget(field);
        read = [field] { return field->toPlainText(); };
        focus = field;
    }
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *cancel =
        dialogButton(tl(QStringLiteral("取消")), QStringLiteral("textDialogCancel"), content);
    // A label given by the caller is shown as it stands; only the default goes through tl().
    auto *save = dialogButton(ask.saveLabel.isEmpty() ? tl(QStringLiteral("保存")) : ask.saveLabel,
                              QStringLiteral("textDialogSave"), content);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    col->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, content, [content] {
        // Dismissing delivers no string, so askText() returns none. Saving an empty field delivers
        // an empty string, which is a result and not the same as cancelling.
        if (auto *o = kit::ModalOverlay::of(content)) o->dismiss();
    });
    const bool trim = ask.trim;
    QObject::connect(save, &QPushButton::clicked, content, [content, read, trim] {
        const QString text = trim ? read().trimmed() : read();
        if (auto *o = kit::ModalOverlay::of(content)) o->finish(text.toStdString());
    });
    // The focus call waits for the next turn of the event loop, when the field is already inside
    // the shown dialog. With the field as context, the call is dropped if the field is destroyed
    // first.
    QTimer::singleShot(0, focus, [focus] { focus->setFocus(); });
    auto shown = kit::showDialog(anchor, content);
    kit::Value v = co_await std::move(shown);
    if (!v.is_string()) co_return std::nullopt;
    co_return kit::toQString(v.get<std::string>());
}

kit::Task<> showTextDialog(QWidget *anchor, const QString &title, const QString &text) {
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("textReadDialog"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(14);
    col->addWidget(dialogTitle(title, content));
    auto *body = new QTextBrowser(content);
    body->setObjectName(QStringLiteral("textDialogText"));
    // Set as plain text, so any markup in it appears literally.
    body->setPlainText(text);
    body->setFrameShape(QFrame::NoFrame);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setMaximumHeight(320);
    col->addWidget(body);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *close =
        dialogButton(tl(QStringLiteral("关闭")), QStringLiteral("textDialogClose"), content);
    buttons->addWidget(close);
    col->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, content, [content] {
        if (auto *o = kit::ModalOverlay::of(content)) o->dismiss();
    });
    auto shown = kit::showDialog(anchor, content);
    // title and text are references that the caller may have released once this coroutine
    // suspends, so they must not be used after this point.
    co_await std::move(shown);
}

kit::Task<bool> confirm(QWidget *anchor, const QString &title, const QString &text,
                        const QString &confirmLabel, bool destructive) {
    auto shown = kit::showMessageDialog(
        anchor, title, text,
        {{tl(QStringLiteral("取消")), false}, {confirmLabel, true, destructive}});
    kit::Value v = co_await std::move(shown);
    // The type test comes first because a dismissed dialog need not deliver a boolean; it counts
    // as not confirmed.
    co_return v.is_boolean() && v.get<bool>();
}

} // namespace sarn
