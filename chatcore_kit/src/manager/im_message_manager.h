#pragma once

#include "chatcore_kit/src/listener/on_advanced_msg_listener.h"
#include "chatcore_kit/src/models/advanced_message.h"
#include "chatcore_kit/src/models/message.h"
#include "chatcore_kit/src/models/search_result.h"
#include "kit/method_channel.h"
#include "kit/task.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chatcore {

// Messages: creating, sending, revoking, deleting, history and local search.
class MessageManager {
public:
    static constexpr char kName[] = "messageManager";

    explicit MessageManager(const kit::MethodChannel &channel) : _channel(channel) {}

    kit::Task<Message> createTextMessage(std::string text);
    // `data` is the app's JSON text; extension and description stay empty.
    kit::Task<Message> createCustomMessage(std::string data);
    kit::Task<Message> createImageMessageFromFullPath(std::string imagePath);
    // `duration` in seconds; `videoType` is the media type.
    kit::Task<Message> createVideoMessageFromFullPath(std::string videoPath, std::string videoType,
                                                      std::int64_t duration,
                                                      std::string snapshotPath);
    kit::Task<Message> createFileMessageFromFullPath(std::string filePath, std::string fileName);
    // `duration` in seconds.
    kit::Task<Message> createSoundMessageFromFullPath(std::string soundPath, std::int64_t duration);
    kit::Task<Message> createLocationMessage(double latitude, double longitude,
                                             std::string description);
    kit::Task<Message> createQuoteMessage(std::string quoteText, Message quoteMessage);
    kit::Task<Message> createMergerMessage(std::vector<Message> messageList, std::string title,
                                           std::vector<std::string> summaryList);
    kit::Task<Message> createForwardMessage(Message message);

    // To a user or a group; an id not given goes as the empty text. The message as sent.
    kit::Task<Message> sendMessage(Message message, OfflinePushInfo offlinePushInfo,
                                   std::optional<std::string> userID = std::nullopt,
                                   std::optional<std::string> groupID = std::nullopt,
                                   std::optional<bool> isOnlineOnly = std::nullopt);

    kit::Task<kit::Value> revokeMessage(std::string conversationID, std::string clientMsgID);
    kit::Task<kit::Value> deleteMessageFromLocalAndSvr(std::string conversationID,
                                                       std::string clientMsgID);
    kit::Task<kit::Value> deleteMessageFromLocalStorage(std::string conversationID,
                                                        std::string clientMsgID);

    // `count` messages before `startMsg`, or the newest without one.
    kit::Task<AdvancedMessage> getAdvancedHistoryMessageList(std::string conversationID,
                                                             std::optional<Message> startMsg,
                                                             std::int64_t count);
    // The 15 messages after `startMsg`.
    kit::Task<AdvancedMessage>
    getAdvancedHistoryMessageListReverse(std::optional<std::string> conversationID,
                                         std::optional<Message> startMsg);

    // Up to 200 hits of any of the keywords, in the given content types.
    kit::Task<SearchResult> searchLocalMessages(std::string conversationID,
                                                std::vector<std::string> keywordList,
                                                std::vector<std::int64_t> messageTypeList);

    kit::Task<kit::Value> setAppBadge(std::int64_t count);

    // Keeps the listener, then registers its id with the core.
    kit::Task<kit::Value> setAdvancedMsgListener(OnAdvancedMsgListener listener);

    std::optional<OnAdvancedMsgListener> msgListener;

private:
    kit::Value _buildParam(kit::Value args) const;

    const kit::MethodChannel &_channel;
};

} // namespace chatcore
