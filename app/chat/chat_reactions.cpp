// The conversation screen's emoji reactions: reacting through the emoji sheet with a local
// placeholder, the chips under the bubbles and who reacted, the bar of new reactions to own
// messages and the way to the message a reaction answers.

#include "app/chat/chat_reactions.h"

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
#include "kit/ui/snack_bar.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace sarn {

namespace {

// The same 3 that sendWithPlaceholder() writes into a held message when its send throws; pending()
// leaves such messages out.
constexpr std::int64_t kFailed = 3;
constexpr std::int64_t kSending = 1;
constexpr char kReactEx[] = R"({"k":"react"})";

QString qs(const std::optional<std::string> &s) {
    return QString::fromStdString(s.value_or(std::string()));
}

} // namespace

// The page is the QObject parent as well as the source of the conversation's state, so this object
// must not outlive it. The bar starts hidden and empty: refreshBar() fills it the first time a
// reaction is pending.
ChatReactions::ChatReactions(ChatPage &page) : QObject(&page), _page(page) {
    _bar = new QWidget(&page);
    _bar->setObjectName("ChatReactionBar");
    _bar->hide();
}

// --- The index ----------------------------------------------------------------------------------

void ChatReactions::reindex(const std::deque<chatcore::Message> &messages,
                            const std::set<std::string> &revoked) {
    _index = ReactionIndex::build(messages, ImService::I().userID, revoked);
}

void ChatReactions::addNewest(const chatcore::Message &message,
                              const std::set<std::string> &revoked) {
    _index.addNewest(message, ImService::I().userID, revoked);
}

bool ChatReactions::isReactionId(const std::string &clientMsgID) const {
    return !_index.reactionIds.empty() && _index.reactionIds.count(clientMsgID) > 0;
}

// --- Reacting -----------------------------------------------------------------------------------

bool ChatReactions::canReact(const chatcore::Message &m) const {
    // emojiReply() asks this twice, before the sheet opens and again after the pick, because
    // multi-select may start or the message may be revoked in between.
    if (_page.selection().active()) return false;
    return canEmojiReply(m, ImService::I().userID, _page.isRevoked(m.clientMsgID));
}

// `_sheetOpen` stays true until the send has finished, not just until the sheet closes, so a
// second call returns at once during both. Each way out after it is set has to clear it while this
// object lives, or no further reaction could be picked.
kit::Task<> ChatReactions::emojiReply(chatcore::Message m) {
    if (_sheetOpen || !canReact(m)) co_return;
    _sheetOpen = true;
    // Kept from before the wait so that the pick can be matched to the conversation it was made
    // in. Two unset ids compare equal; an id that appeared while the sheet was open does not
    // match.
    const std::optional<QString> conversation = _page.conversationID();
    // Turns null when this object is destroyed while the coroutine waits, so it is checked after
    // each co_await before a member is touched.
    QPointer<ChatReactions> self(this);
    std::optional<QString> emoji;
    try {
        auto picking = showEmojiReplySheet(&_page);
        emoji = co_await std::move(picking);
    } catch (...) {
        if (self) self->_sheetOpen = false;
        throw;
    }
    KIT_GUARD(self);
    // A sheet opened before the conversation was known, a message gone from the list or one
    // that can no longer take a reaction: the pick is dropped.
    if (emoji && !emoji->isEmpty() && _page.conversationID() == conversation && canReact(m) &&
        _page.holds(m.clientMsgID)) {
        try {
            auto sending = sendReaction(*emoji, m);
            co_await std::move(sending);
        } catch (...) {
            if (self) self->_sheetOpen = false;
            throw;
        }
        KIT_GUARD(self);
    }
    _sheetOpen = false;
}

// Builds a message that lives only in the held list: a quote of the target with the emoji as its
// text. Its pending id is the handle by which placeholderSent() or placeholderDropped() finds it
// again.
chatcore::Message ChatReactions::quotePlaceholder(const QString &emoji,
                                                  const chatcore::Message &target) {
    chatcore::Message p;
    p.clientMsgID = _page.nextPendingId();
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

kit::Task<> ChatReactions::sendReaction(QString emoji, chatcore::Message m) {
    for (const ReactionChip &chip : _index.chipsFor(m))
        if (chip.emoji == emoji && chip.mine) co_return;
    // The desktop has no selection-click feedback to request: the pop is the feedback.
    const QString key = qs(m.clientMsgID) + QLatin1Char('|') + emoji;
    // The pop is marked before placeholderAdded() goes out, since the page rebuilds its list in
    // that slot and chipsFor() reads the key and the start time.
    _popKey = key;
    _popStartedAt = kit::Clock::I().monotonic();
    _popTimer = kit::Clock::I().oneShot(kPopKeyMs, [this, key] {
        // A later reaction may have set its own key. If the timer of a reaction at 0 ms still
        // fired at 700 after another at 300, the comparison would leave the second key alone until
        // its own timer at 1000.
        if (_popKey != key) return;
        _popKey.reset();
        Q_EMIT changed();
    });
    const chatcore::Message placeholder = quotePlaceholder(emoji, m);
    const std::string pid = placeholder.clientMsgID.value_or(std::string());
    Q_EMIT placeholderAdded(placeholder);
    QPointer<ChatReactions> self(this);
    chatcore::Message sent;
    try {
        auto sending = ImService::I().sendQuote(emoji, m, _page.groupID, _page.shownTitle(),
                                                _page.userID, true);
        sent = co_await std::move(sending);
    } catch (...) {
        // The error ends here: unlike the sends with a retry action, a failed reaction leaves no
        // row behind, and emojiReply() sees a normal return.
        KIT_GUARD(self);
        Q_EMIT placeholderDropped(pid);
        if (auto *host = kit::SnackBarHost::of(&_page)) host->show(tl("回应没有发出去，请重试"));
        co_return;
    }
    KIT_GUARD(self);
    Q_EMIT placeholderSent(pid, sent);
}

QWidget *ChatReactions::chipsFor(const chatcore::Message &m, QWidget *parent) {
    const auto &chips = _index.chipsFor(m);
    if (chips.empty()) return nullptr;
    std::optional<QString> popEmoji;
    const QString prefix = qs(m.clientMsgID) + QLatin1Char('|');
    // The separator is part of the prefix so that one id cannot match the start of another: for
    // the key "abc|x", message "abc" gets "x", while "ab|" does not match.
    if (_popKey && _popKey->startsWith(prefix)) popEmoji = _popKey->mid(prefix.size());
    QPointer<ChatReactions> self(this);
    return makeReactionChips(
        chips, popEmoji, _popStartedAt,
        [self](const ReactionChip &chip) {
            if (self) self->whoReacted(chip);
        },
        parent);
}

void ChatReactions::whoReacted(const ReactionChip &chip) {
    kit::launch(showWhoReacted(&_page, chip), "who reacted");
}

// --- New reactions to own messages --------------------------------------------------------------

void ChatReactions::setSeenAt(std::int64_t at) { _seenAt = at; }

// Worked out afresh from the index on each call. Until the seen mark is set the result is empty,
// so old reactions are not announced as new.
std::vector<chatcore::Message> ChatReactions::pending() const {
    std::vector<chatcore::Message> out;
    if (!_seenAt) return out;
    const auto &me = ImService::I().userID;
    // The index holds the reaction messages oldest first; these go newest first.
    for (auto it = _index.reactions.rbegin(); it != _index.reactions.rend(); ++it) {
        const chatcore::Message &m = **it;
        if (isReactionOffEx(m.ex)) continue;
        if (_page.mine(m) || m.status.value_or(0) == kFailed) continue;
        // Strictly later than the mark: with a mark of 1000, a reaction at 1000 is seen and one at
        // 1001 is pending. A missing time counts as 0.
        if (m.sendTime.value_or(0) <= *_seenAt) continue;
        if (_page.isRevoked(m.clientMsgID)) continue;
        const auto &target = m.quoteElem->quoteMessage;
        if (!me || !target->sendID || QString::fromStdString(*target->sendID) != *me) continue;
        out.push_back(m);
    }
    return out;
}

void ChatReactions::markPendingSeen() {
    // The front entry is the newest, so its time covers the rest. `_seenAt` is left as it is,
    // unlike in the bar's handlers, after which the screen stays open.
    const auto now = pending();
    if (!now.empty() && _page.conversationID()) {
        kit::launch(
            ReactionSeen::I().markSeen(*_page.conversationID(), now.front().sendTime.value_or(0)),
            "reaction seen");
    }
}

void ChatReactions::refreshBar() {
    const std::vector<chatcore::Message> now = pending();
    if (now.empty()) {
        _bar->hide();
        return;
    }
    // The inner bar is made once and found again as a child later. Its handlers therefore call
    // pending() when clicked; a captured `now` would be out of date by then.
    auto *bar = _bar->findChild<ReactionBar *>();
    if (!bar) {
        auto *layout = new QVBoxLayout(_bar);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new ReactionBar(
            [this] {
                const auto latest = pending();
                if (!latest.empty()) kit::launch(gotoReaction(latest.front()), "goto reaction");
            },
            [this] {
                const auto latest = pending();
                if (latest.empty()) return;
                const chatcore::Message &newest = latest.front();
                if (const auto conversation = _page.conversationID())
                    kit::launch(
                        ReactionSeen::I().markSeen(*conversation, newest.sendTime.value_or(0)),
                        "reaction seen");
                // The local mark moves without waiting for the launched markSeen(), so the refresh
                // below already leaves out what was just dismissed.
                if (newest.sendTime) _seenAt = *newest.sendTime;
                refreshBar();
            },
            _bar);
        layout->addWidget(bar);
    }
    const chatcore::Message &newest = now.front();
    // A single reaction is shown with its sender and emoji, several only as a count. A sender
    // without a nickname goes by the page's title.
    if (now.size() == 1) {
        QString who = qs(newest.senderNickname);
        if (who.isEmpty()) who = _page.shownTitle();
        bar->setText(tl("{0} 回应了你的消息 {1}",
                        {who.toStdString(), newest.quoteElem->text.value_or(std::string())}));
    } else {
        bar->setText(tl("{0} 条新的表情回应", {static_cast<std::int64_t>(now.size())}));
    }
    _bar->show();
}

// Takes the reaction by value, so changes to the held messages during the wait do not touch it. If
// markSeen() throws, neither the mark moves nor the target is shown; without a conversation id
// only the saving is skipped.
kit::Task<> ChatReactions::gotoReaction(chatcore::Message r) {
    std::optional<chatcore::Message> target;
    if (r.quoteElem && r.quoteElem->quoteMessage) target = *r.quoteElem->quoteMessage;
    QPointer<ChatReactions> self(this);
    if (const auto conversation = _page.conversationID()) {
        auto marking = ReactionSeen::I().markSeen(*conversation, r.sendTime.value_or(0));
        co_await std::move(marking);
    }
    KIT_GUARD(self);
    if (r.sendTime) _seenAt = *r.sendTime;
    // Sent before showTarget() so that the rows are rebuilt with the new mark before the page
    // moves to the target.
    Q_EMIT changed();
    if (target) Q_EMIT showTarget(*target);
}

} // namespace sarn
