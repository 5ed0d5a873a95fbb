// The conversation screen's emoji reactions: reacting through the emoji sheet with a local
// placeholder, the chips under the bubbles and who reacted, the bar of new reactions to own
// messages and the way to the message a reaction answers.

#include "app/chat/chat_list.h"
#include "app/chat/chat_page.h"
#include "app/chat/multi_select.h"
#include "app/chat/reaction_bar.h"
#include "app/chat/reaction_chips.h"
#include "app/chat/who_reacted_dialog.h"
#include "app/l10n/l10n.h"
#include "app/session/im_service.h"
#include "app/stores/reaction_seen.h"
#include "app/text/message_preview.h"
#include "app/ui/emoji_reply.h"
#include "kit/ui/guard.h"
#include "kit/ui/virtual_list.h"

#include <QVBoxLayout>

#include <algorithm>

namespace sarn {

namespace {

// How long a sent reaction's chip is marked to pop; the pop itself takes less.
constexpr std::int64_t kPopKeyMs = 700;
constexpr std::int64_t kFailed = 3;
constexpr std::int64_t kSending = 1;
constexpr char kReactEx[] = R"({"k":"react"})";

QString qs(const std::optional<std::string> &s) {
    return QString::fromStdString(s.value_or(std::string()));
}

} // namespace

bool ChatPage::_canReact(const Message &m) const {
    if (_select->active()) return false;
    return canEmojiReply(m, ImService::I().userID,
                         _revoked.count(m.clientMsgID.value_or(std::string())) > 0);
}

kit::Task<> ChatPage::_emojiReply(Message m) {
    if (_reactSheetOpen || !_canReact(m)) co_return;
    _reactSheetOpen = true;
    const std::optional<QString> conversation = _conversationID;
    QPointer<ChatPage> self(this);
    std::optional<QString> emoji;
    try {
        auto picking = showEmojiReplySheet(this);
        emoji = co_await std::move(picking);
    } catch (...) {
        if (self) self->_reactSheetOpen = false;
        throw;
    }
    KIT_GUARD(self);
    // A sheet opened before the conversation was known, a message gone from the list or one
    // that can no longer take a reaction: the pick is dropped.
    if (emoji && !emoji->isEmpty() && _conversationID == conversation && _canReact(m) &&
        _holds(m.clientMsgID)) {
        try {
            auto sending = _sendReaction(*emoji, m);
            co_await std::move(sending);
        } catch (...) {
            if (self) self->_reactSheetOpen = false;
            throw;
        }
        KIT_GUARD(self);
    }
    _reactSheetOpen = false;
}

ChatPage::Message ChatPage::_quotePlaceholder(const QString &emoji, const Message &target) {
    Message p;
    p.clientMsgID = "pending_" + std::to_string(_pendingSeq++);
    p.contentType = 114;
    p.sendID = ImService::I().userID.value_or(QString()).toStdString();
    p.status = kSending;
    p.sendTime = kit::Clock::I().now();
    p.ex = kReactEx;
    p.exMap = kit::Value::object();
    chatcore::QuoteElem quote;
    quote.text = emoji.toStdString();
    quote.quoteMessage = target;
    p.quoteElem = quote;
    return p;
}

kit::Task<> ChatPage::_sendReaction(QString emoji, Message m) {
    for (const ReactionChip &chip : _reactions.chipsFor(m))
        if (chip.emoji == emoji && chip.mine) co_return;
    // The desktop has no selection-click feedback to request: the pop is the feedback.
    const QString key = qs(m.clientMsgID) + QLatin1Char('|') + emoji;
    _popKey = key;
    _popStartedAt = kit::Clock::I().monotonic();
    _popTimer = kit::Clock::I().oneShot(kPopKeyMs, [this, key] {
        if (_popKey != key) return;
        _popKey.reset();
        rebuildList();
    });
    const Message placeholder = _quotePlaceholder(emoji, m);
    const std::string pid = placeholder.clientMsgID.value_or(std::string());
    _messages.insert(_messages.begin(), placeholder);
    rebuildList();
    QPointer<ChatPage> self(this);
    Message sent;
    try {
        auto sending = ImService::I().sendQuote(emoji, m, groupID, _title(), userID, true);
        sent = co_await std::move(sending);
    } catch (...) {
        KIT_GUARD(self);
        std::erase_if(_messages, [&](const Message &x) { return x.clientMsgID == pid; });
        rebuildList();
        _snack(tl("回应没有发出去，请重试"));
        co_return;
    }
    KIT_GUARD(self);
    auto at = std::find_if(_messages.begin(), _messages.end(),
                           [&](const Message &x) { return x.clientMsgID == pid; });
    if (_holds(sent.clientMsgID)) {
        // Already delivered through the incoming stream: the placeholder only goes.
        if (at != _messages.end()) _messages.erase(at);
    } else if (at != _messages.end()) {
        *at = sent;
    } else {
        _messages.insert(_messages.begin(), sent);
    }
    rebuildList();
}

QWidget *ChatPage::_reactionChips(const Message &m, QWidget *parent) {
    const auto &chips = _reactions.chipsFor(m);
    if (chips.empty()) return nullptr;
    std::optional<QString> popEmoji;
    const QString prefix = qs(m.clientMsgID) + QLatin1Char('|');
    if (_popKey && _popKey->startsWith(prefix)) popEmoji = _popKey->mid(prefix.size());
    QPointer<ChatPage> self(this);
    return makeReactionChips(
        chips, popEmoji, _popStartedAt,
        [self](const ReactionChip &chip) {
            if (self) self->_whoReacted(chip);
        },
        parent);
}

void ChatPage::_whoReacted(const ReactionChip &chip) {
    kit::launch(showWhoReacted(this, chip), "who reacted");
}

std::vector<chatcore::Message> ChatPage::_pendingReactions() const {
    std::vector<Message> out;
    if (!_reactionSeenAt) return out;
    const auto &me = ImService::I().userID;
    // The index holds the reaction messages oldest first; these go newest first.
    for (auto it = _reactions.reactions.rbegin(); it != _reactions.reactions.rend(); ++it) {
        const Message &m = **it;
        if (isReactionOffEx(m.ex)) continue;
        if (_mine(m) || m.status.value_or(0) == kFailed) continue;
        if (m.sendTime.value_or(0) <= *_reactionSeenAt) continue;
        if (_revoked.count(m.clientMsgID.value_or(std::string()))) continue;
        const auto &target = m.quoteElem->quoteMessage;
        if (!me || !target->sendID || QString::fromStdString(*target->sendID) != *me) continue;
        out.push_back(m);
    }
    return out;
}

void ChatPage::_newReactionBar() {
    const std::vector<Message> pending = _pendingReactions();
    if (pending.empty()) {
        _reactionBar->hide();
        return;
    }
    auto *bar = _reactionBar->findChild<ReactionBar *>();
    if (!bar) {
        auto *layout = new QVBoxLayout(_reactionBar);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new ReactionBar(
            [this] {
                const auto now = _pendingReactions();
                if (!now.empty()) kit::launch(_gotoReaction(now.front()), "goto reaction");
            },
            [this] {
                const auto now = _pendingReactions();
                if (now.empty()) return;
                const Message &newest = now.front();
                if (_conversationID)
                    kit::launch(
                        ReactionSeen::I().markSeen(*_conversationID, newest.sendTime.value_or(0)),
                        "reaction seen");
                if (newest.sendTime) _reactionSeenAt = *newest.sendTime;
                _newReactionBar();
            },
            _reactionBar);
        layout->addWidget(bar);
    }
    const Message &newest = pending.front();
    if (pending.size() == 1) {
        QString who = qs(newest.senderNickname);
        if (who.isEmpty()) who = _title();
        bar->setText(tl("{0} 回应了你的消息 {1}",
                        {who.toStdString(), newest.quoteElem->text.value_or(std::string())}));
    } else {
        bar->setText(tl("{0} 条新的表情回应", {static_cast<std::int64_t>(pending.size())}));
    }
    _reactionBar->show();
}

kit::Task<> ChatPage::_gotoReaction(Message r) {
    std::optional<Message> target;
    if (r.quoteElem && r.quoteElem->quoteMessage) target = *r.quoteElem->quoteMessage;
    QPointer<ChatPage> self(this);
    if (_conversationID) {
        auto marking = ReactionSeen::I().markSeen(*_conversationID, r.sendTime.value_or(0));
        co_await std::move(marking);
    }
    KIT_GUARD(self);
    if (r.sendTime) _reactionSeenAt = *r.sendTime;
    rebuildList();
    if (!target) co_return;
    const int index = target->clientMsgID ? _list->indexOfId(*target->clientMsgID) : -1;
    if (index < 0) {
        kit::launch(_gotoMessage(*target), "goto message");
        co_return;
    }
    _highlightId = target->clientMsgID;
    rebuildList();
    _revealTimer = kit::Clock::I().oneShot(0, [this, index] { _revealAnchor(index); });
    _highlightTimer = kit::Clock::I().oneShot(kHighlightMs, [this] {
        _highlightId.reset();
        _highlightKey = nullptr;
        rebuildList();
    });
}

} // namespace sarn
