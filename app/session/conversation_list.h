#pragma once

#include "chatcore_kit/src/models/conversation_info.h"
#include "kit/task.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sarn {

// What one replacement of the conversation list did to it, so that a view can follow it row by
// row instead of comparing every conversation again.
struct ConversationChanges {
    // Counts the replacements; a view that saw revision r can apply these changes only when
    // this is r + 1, and must compare the whole list otherwise.
    std::uint64_t revision = 0;
    // The conversation ids that left the list.
    std::vector<std::string> removed;
    // Positions in the new list, ascending, of the conversations that are new or that left
    // their place among the others; every conversation not named here kept its order relative
    // to the others that are not named here.
    std::vector<int> placed;
    // Positions in the new list, ascending, of the conversations whose record changed.
    std::vector<int> updated;
};

// The conversation list as the IM core has it, without the system account's conversation, the
// unread total and the app badge.
class ConversationList {
public:
    // `signedIn` tells whether a user is signed in; `changed` runs after every refresh.
    ConversationList(std::function<bool()> signedIn, std::function<void()> changed)
        : _signedIn(std::move(signedIn)), _changed(std::move(changed)) {}

    // In the core's order. On failure the list keeps its content.
    const std::vector<chatcore::ConversationInfo> &items() const { return _items; }
    // What the latest replacement did.
    const ConversationChanges &changes() const { return _changes; }

    // Never fails. An unread conversation of the system account is marked read on the way.
    kit::Task<> refresh();
    // Takes `next` as the list, records what changed against the present one and sums the
    // unread total; does not notify.
    void replace(std::vector<chatcore::ConversationInfo> next);
    std::int64_t totalUnread() const { return _total; }
    // Never fails.
    kit::Task<> markRead(QString conversationID, std::optional<QString> groupID,
                         std::optional<QString> userID);
    // Asks the core for the total and hands it to the badge; retried while signed in.
    kit::Task<> syncBadgeFromTotal(int attempt = 0);
    kit::Task<> syncBadge(std::int64_t total);

private:
    void markSystemRead(QString conversationID);

    std::function<bool()> _signedIn;
    std::function<void()> _changed;
    std::vector<chatcore::ConversationInfo> _items;
    ConversationChanges _changes;
    std::int64_t _total = 0;
    bool _systemMarking = false;
};

// Whether two records of one conversation hold the same: every field of the conversation, and
// of its last message what can change while the message keeps its id (its type when it is
// revoked, its status when its sending ends) and its time.
bool sameConversation(const chatcore::ConversationInfo &a, const chatcore::ConversationInfo &b);

} // namespace sarn
