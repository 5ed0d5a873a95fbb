#pragma once

#include "app/chat/reaction_index.h"
#include "chatcore_kit/src/models/message.h"
#include "kit/clock.h"
#include "kit/task.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace sarn {

class ChatPage;

// The conversation screen's emoji reactions: the index of the reactions among the held
// messages, reacting through the emoji sheet, the chips under the bubbles and who reacted, and
// the bar of new reactions to own messages. It reads the conversation from the screen; the
// changes it makes to the held messages go to the screen through its signals.
class ChatReactions : public QObject {
    Q_OBJECT
public:
    // How long a sent reaction's chip is marked to pop; the pop itself takes less.
    static constexpr std::int64_t kPopKeyMs = 700;

    explicit ChatReactions(ChatPage &page);

    // ---- The index, kept with the screen's shown list.
    const ReactionIndex &index() const { return _index; }
    // Builds the index again over the held messages, newest first.
    void reindex(const std::deque<chatcore::Message> &messages,
                 const std::set<std::string> &revoked);
    // Folds in one message newer than all held so far.
    void addNewest(const chatcore::Message &message, const std::set<std::string> &revoked);
    // Whether the message with this client id is a reaction (and so shown as no row).
    bool isReactionId(const std::string &clientMsgID) const;

    // ---- Reacting.
    // Whether the message can get an emoji reaction now (none in multi-select mode).
    bool canReact(const chatcore::Message &message) const;
    // Asks for an emoji on the emoji sheet and reacts with it.
    kit::Task<> emojiReply(chatcore::Message message);
    // Reacts with `emoji`; nothing when the user already reacted with it.
    kit::Task<> sendReaction(QString emoji, chatcore::Message message);
    // The emoji sheet is open.
    bool sheetOpen() const { return _sheetOpen; }
    // "<client id>|<emoji>" of the chip that pops, while it does.
    const std::optional<QString> &popKey() const { return _popKey; }
    // The chips under the bubble of a message; none without reactions.
    QWidget *chipsFor(const chatcore::Message &message, QWidget *parent);

    // ---- The bar of new reactions.
    // When the user last saw the reactions to own messages (none until read at the start).
    const std::optional<std::int64_t> &seenAt() const { return _seenAt; }
    void setSeenAt(std::int64_t at);
    // The reaction messages of other users to own messages sent after the seen mark, newest
    // first.
    std::vector<chatcore::Message> pending() const;
    // The bar under the list; hidden while no reaction is pending.
    QWidget *bar() const { return _bar; }
    // Brings the bar up to `pending()`.
    void refreshBar();
    // Marks what is pending seen, as the screen closes.
    void markPendingSeen();
    // Marks reactions up to `reaction` seen and shows the message it answers.
    kit::Task<> gotoReaction(chatcore::Message reaction);

Q_SIGNALS:
    // A reaction placeholder to put in front of the held messages.
    void placeholderAdded(const chatcore::Message &placeholder);
    // The reaction went: `sent` replaces the placeholder (or joins, or is already held).
    void placeholderSent(const std::string &placeholderID, const chatcore::Message &sent);
    // The reaction failed: the placeholder goes.
    void placeholderDropped(const std::string &placeholderID);
    // The seen mark or a chip's pop changed: the screen's rows draw again.
    void changed();
    // The message a reaction answers, to be shown in its place.
    void showTarget(const chatcore::Message &target);

private:
    chatcore::Message quotePlaceholder(const QString &emoji, const chatcore::Message &target);
    void whoReacted(const ReactionChip &chip);

    ChatPage &_page;
    ReactionIndex _index;
    std::optional<std::int64_t> _seenAt;
    bool _sheetOpen = false;
    std::optional<QString> _popKey;
    // When `_popKey` was set, on the clock's monotonic reading.
    std::int64_t _popStartedAt = 0;
    kit::TimerPtr _popTimer;
    QWidget *_bar = nullptr;
};

} // namespace sarn
