#pragma once

#include "chatcore_kit/src/listener/on_conversation_listener.h"
#include "chatcore_kit/src/models/conversation_info.h"
#include "kit/method_channel.h"
#include "kit/task.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chatcore {

// The conversation list and per-conversation settings.
class ConversationManager {
public:
    static constexpr char kName[] = "conversationManager";

    explicit ConversationManager(const kit::MethodChannel &channel) : _channel(channel) {}

    kit::Task<std::vector<ConversationInfo>> getAllConversationList();
    // The one-to-one conversation with the user `sourceID`.
    kit::Task<ConversationInfo> getOneConversation(std::string sourceID);
    // `sessionType` 1 with a user id, 3 with a group id.
    kit::Task<std::string> getConversationIDBySessionType(std::string sourceID,
                                                          std::int64_t sessionType);
    // Any value whose text form is the count.
    kit::Task<kit::Value> getTotalUnreadMsgCount();
    kit::Task<kit::Value> markConversationMessageAsRead(std::string conversationID);
    kit::Task<kit::Value> setConversation(std::string conversationID, ConversationReq req);
    kit::Task<kit::Value> pinConversation(std::string conversationID, bool isPinned);
    // `status` is a receive option: 0 normal, 2 muted.
    kit::Task<kit::Value> setConversationRecvMessageOpt(std::string conversationID,
                                                        std::int64_t status);
    kit::Task<kit::Value> hideConversation(std::string conversationID);
    kit::Task<kit::Value> clearConversationAndDeleteAllMsg(std::string conversationID);

    // Keeps the listener, then tells the core.
    kit::Task<kit::Value> setConversationListener(OnConversationListener listener);

    std::optional<OnConversationListener> listener;

private:
    kit::Value _buildParam(kit::Value args) const;

    const kit::MethodChannel &_channel;
};

} // namespace chatcore
