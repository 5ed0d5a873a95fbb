/*
 * Shows the emoji panel in a modal bottom sheet and suspends until that sheet yields a value. A
 * pick travels from the panel's callback to the overlay's finish, and from there to the awaiting
 * coroutine, which turns a string into the result and any other value into none.
 */
#include "app/ui/emoji_reply.h"

#include "app/l10n/l10n.h"
#include "app/ui/emoji_panel.h"
#include "kit/ui/dialogs.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace sarn {

namespace {

// Top gap between the sheet's edge and the panel.
constexpr int kTopGap = 6;

} // namespace

kit::Task<std::optional<QString>> showEmojiReplySheet(QWidget *context) {
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("emojiReplySheet"));
    content->setAccessibleName(tl(QStringLiteral("选择表情回复")));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, kTopGap, 0, 0);
    QPointer<QWidget> guard(content);
    // The callback is made before the overlay exists, so it looks the overlay up at click time,
    // through a guarded pointer that turns null once the content is destroyed.
    layout->addWidget(new EmojiPanel([guard](QString emoji) {
        if (!guard) return;
        if (auto *overlay = kit::ModalOverlay::of(guard)) overlay->finish(emoji.toStdString());
    }));

    auto *overlay =
        new kit::ModalOverlay(context, content, kit::ModalOverlay::Kind::bottomSheet, true);
    overlay->panel()->setStyleSheet(
        QStringLiteral("QFrame#bottomSheet { background: white; border-top-left-radius: 14px;"
                       " border-top-right-radius: 14px; }"));
    overlay->setMaxSheetWidth(kEmojiReplySheetMaxWidth);
    auto result = overlay->result();
    kit::Value picked = co_await std::move(result);
    if (picked.is_string()) co_return QString::fromStdString(picked.get<std::string>());
    co_return std::nullopt;
}

} // namespace sarn
