/*
 * Carries conversation changes, the unread total and the end of a sync from the event handlers to
 * the app's callbacks. A handler decodes the payload, then calls a const method here, which runs
 * the matching slot if it is filled. The slots without such a method are not reached by the
 * handlers.
 */
#pragma once

#include "chatcore_kit/src/models/conversation_info.h"
#include "chatcore_kit/src/models/input_status_changed_data.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace chatcore {

// The conversation events of the IM core. Each slot is optional; an unset slot ignores its event.
struct OnConversationListener {
    std::function<void(const std::vector<ConversationInfo> &)> onConversationChanged;
    std::function<void(const std::vector<ConversationInfo> &)> onNewConversation;
    // An event whose count is null arrives here as 0, so it looks the same as a real total of
    // zero.
    std::function<void(std::int64_t total)> onTotalUnreadMessageCountChanged;
    // `reinstalled` is nullopt when the event's data is null, which is distinct from false.
    std::function<void(std::optional<bool> reinstalled)> onSyncServerFinish;
    // Declared for the core's events, which are decoded and then ignored.
    std::function<void(const InputStatusChangedData &)> onConversationUserInputStatusChanged;
    std::function<void(std::optional<bool> reinstalled)> onSyncServerFailed;
    std::function<void(std::optional<std::int64_t> progress)> onSyncServerProgress;
    std::function<void(std::optional<bool> reinstalled)> onSyncServerStart;

    void conversationChanged(const std::vector<ConversationInfo> &list) const {
        if (onConversationChanged) onConversationChanged(list);
    }
    void newConversation(const std::vector<ConversationInfo> &list) const {
        if (onNewConversation) onNewConversation(list);
    }
    void totalUnreadMessageCountChanged(std::int64_t total) const {
        if (onTotalUnreadMessageCountChanged) onTotalUnreadMessageCountChanged(total);
    }
    void syncServerFinish(std::optional<bool> reinstalled) const {
        if (onSyncServerFinish) onSyncServerFinish(reinstalled);
    }
};

} // namespace chatcore
