#pragma once

#include "chatcore_kit/src/models/conversation_info.h"
#include "kit/task.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sarn {

// The conversation list as the IM core has it, without the system account's conversation, the
// unread total and the app badge.
class ConversationList {
public:
    // `signedIn` tells whether a user is signed in; `changed` runs after every refresh.
    ConversationList(std::function<bool()> signedIn, std::function<void()> changed)
        : _signedIn(std::move(signedIn)), _changed(std::move(changed)) {}

    // In the core's order. On failure the list keeps its content.
    std::vector<chatcore::ConversationInfo> items;

    // Never fails. An unread conversation of the system account is marked read on the way.
    kit::Task<> refresh();
    std::int64_t totalUnread() const;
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
    bool _systemMarking = false;
};

} // namespace sarn
