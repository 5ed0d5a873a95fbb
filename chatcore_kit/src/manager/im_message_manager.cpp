/*
 * Turns typed calls into named requests on the IM channel. Each method gathers its arguments into
 * a JSON object, has the manager name added, and hands the result to invokeObj when the reply is a
 * record or to invoke when the reply goes back as it came. The methods are plain functions, not
 * coroutines, so the JSON is complete before a task is returned and no pending task refers to
 * their parameters. The create calls give back a Message that the caller can pass on to
 * sendMessage. The only state kept besides the channel reference is msgListener.
 */
#include "chatcore_kit/src/manager/im_message_manager.h"

#include "chatcore_kit/src/manager/request.h"

namespace chatcore {

using request::invoke;
using request::invokeObj;

namespace {

// Starts from an explicit array so that an empty list is sent as []. A default Value is null, and
// build removes nulls, so without this the key would vanish from the request.
kit::Value messageList(const std::vector<Message> &list) {
    kit::Value out = kit::Value::array();
    for (const auto &m : list)
        out.push_back(m.toJson());
    return out;
}

// Keeps the same rule as messageList for integers: {101, 102} becomes [101,102] and an empty list
// becomes [], not null.
kit::Value int64s(const std::vector<std::int64_t> &list) {
    kit::Value out = kit::Value::array();
    for (auto n : list)
        out.push_back(n);
    return out;
}

} // namespace

// Relies on build's defaults, so requests made through here carry an operation ID and are not
// written to the payload log. A call that needs other settings has to use request::build directly,
// as setAdvancedMsgListener does.
kit::Value MessageManager::_buildParam(kit::Value args) const {
    return request::build(std::move(args), kName);
}

kit::Task<Message> MessageManager::createTextMessage(std::string text) {
    return invokeObj<Message>(_channel, "createTextMessage", _buildParam({{"text", text}}));
}

kit::Task<Message> MessageManager::createCustomMessage(std::string data) {
    return invokeObj<Message>(
        _channel, "createCustomMessage",
        _buildParam({{"data", data}, {"extension", ""}, {"description", ""}}));
}

// Only the path travels in the request. Nothing here opens the file or checks that it exists,
// which also holds for the video, file and sound variants.
kit::Task<Message> MessageManager::createImageMessageFromFullPath(std::string imagePath) {
    return invokeObj<Message>(_channel, "createImageMessageFromFullPath",
                              _buildParam({{"imagePath", imagePath}}));
}

kit::Task<Message> MessageManager::createVideoMessageFromFullPath(std::string videoPath,
                                                                  std::string videoType,
                                                                  std::int64_t duration,
                                                                  std::string snapshotPath) {
    // The video and its snapshot are two separate paths, and the duration is passed on as given,
    // with no range check or unit conversion.
    return invokeObj<Message>(_channel, "createVideoMessageFromFullPath",
                              _buildParam({{"videoPath", videoPath},
                                           {"videoType", videoType},
                                           {"duration", duration},
                                           {"snapshotPath", snapshotPath}}));
}

kit::Task<Message> MessageManager::createFileMessageFromFullPath(std::string filePath,
                                                                 std::string fileName) {
    return invokeObj<Message>(_channel, "createFileMessageFromFullPath",
                              _buildParam({{"filePath", filePath}, {"fileName", fileName}}));
}

kit::Task<Message> MessageManager::createSoundMessageFromFullPath(std::string soundPath,
                                                                  std::int64_t duration) {
    return invokeObj<Message>(_channel, "createSoundMessageFromFullPath",
                              _buildParam({{"soundPath", soundPath}, {"duration", duration}}));
}

kit::Task<Message> MessageManager::createLocationMessage(double latitude, double longitude,
                                                         std::string description) {
    return invokeObj<Message>(
        _channel, "createLocationMessage",
        _buildParam(
            {{"latitude", latitude}, {"longitude", longitude}, {"description", description}}));
}

kit::Task<Message> MessageManager::createQuoteMessage(std::string quoteText, Message quoteMessage) {
    // The quoted message is embedded as a whole JSON object, not as an ID, so what is sent depends
    // on what Message::toJson writes.
    return invokeObj<Message>(
        _channel, "createQuoteMessage",
        _buildParam({{"quoteText", quoteText}, {"quoteMessage", quoteMessage.toJson()}}));
}

kit::Task<Message> MessageManager::createMergerMessage(std::vector<Message> list, std::string title,
                                                       std::vector<std::string> summaryList) {
    // The two lists are converted independently and their lengths are not compared: three messages
    // with two summary lines go out as arrays of 3 and 2.
    return invokeObj<Message>(_channel, "createMergerMessage",
                              _buildParam({{"messageList", messageList(list)},
                                           {"title", title},
                                           {"summaryList", request::texts(summaryList)}}));
}

kit::Task<Message> MessageManager::createForwardMessage(Message message) {
    return invokeObj<Message>(_channel, "createForwardMessage",
                              _buildParam({{"message", message.toJson()}}));
}

kit::Task<Message> MessageManager::sendMessage(Message message, OfflinePushInfo offlinePushInfo,
                                               std::optional<std::string> userID,
                                               std::optional<std::string> groupID,
                                               std::optional<bool> isOnlineOnly) {
    // Absent options are replaced by plain values, because a null would be dropped by build and
    // its key with it. With only userID "u1" given, the request holds userID "u1", groupID "" and
    // isOnlineOnly false. The choice of target is the caller's duty, as the two IDs are not
    // checked against each other.
    return invokeObj<Message>(_channel, "sendMessage",
                              _buildParam({{"message", message.toJson()},
                                           {"offlinePushInfo", offlinePushInfo.toJson()},
                                           {"userID", userID.value_or("")},
                                           {"groupID", groupID.value_or("")},
                                           {"isOnlineOnly", isOnlineOnly.value_or(false)}}));
}

kit::Task<kit::Value> MessageManager::revokeMessage(std::string conversationID,
                                                    std::string clientMsgID) {
    // The reply is returned undecoded, and a failure reaches the awaiting caller as an exception,
    // so the task has to be awaited to learn the outcome.
    return invoke(_channel, "revokeMessage",
                  _buildParam({{"conversationID", conversationID}, {"clientMsgID", clientMsgID}}));
}

kit::Task<kit::Value> MessageManager::deleteMessageFromLocalAndSvr(std::string conversationID,
                                                                   std::string clientMsgID) {
    // The arguments are the same as in deleteMessageFromLocalStorage. Only the method name tells
    // the two kinds of deletion apart, so a mix-up would compile and still send a well-formed
    // request.
    return invoke(_channel, "deleteMessageFromLocalAndSvr",
                  _buildParam({{"conversationID", conversationID}, {"clientMsgID", clientMsgID}}));
}

kit::Task<kit::Value> MessageManager::deleteMessageFromLocalStorage(std::string conversationID,
                                                                    std::string clientMsgID) {
    return invoke(_channel, "deleteMessageFromLocalStorage",
                  _buildParam({{"conversationID", conversationID}, {"clientMsgID", clientMsgID}}));
}

kit::Task<AdvancedMessage>
MessageManager::getAdvancedHistoryMessageList(std::string conversationID,
                                              std::optional<Message> startMsg, std::int64_t count) {
    // Two cases end in the empty text: no start message at all, and a start message whose
    // clientMsgID is not set. Both therefore send the same request.
    std::string start = startMsg ? startMsg->clientMsgID.value_or("") : "";
    return invokeObj<AdvancedMessage>(_channel, "getAdvancedHistoryMessageList",
                                      _buildParam({{"conversationID", conversationID},
                                                   {"startClientMsgID", start},
                                                   {"count", count},
                                                   {"viewType", 0}}));
}

kit::Task<AdvancedMessage>
MessageManager::getAdvancedHistoryMessageListReverse(std::optional<std::string> conversationID,
                                                     std::optional<Message> startMsg) {
    // Chooses the start exactly as the forward query does. The page size is fixed at 15 here,
    // while the other direction takes it from the caller.
    std::string start = startMsg ? startMsg->clientMsgID.value_or("") : "";
    return invokeObj<AdvancedMessage>(_channel, "getAdvancedHistoryMessageListReverse",
                                      _buildParam({{"conversationID", conversationID.value_or("")},
                                                   {"startClientMsgID", start},
                                                   {"count", 15},
                                                   {"viewType", 0}}));
}

kit::Task<SearchResult>
MessageManager::searchLocalMessages(std::string conversationID,
                                    std::vector<std::string> keywordList,
                                    std::vector<std::int64_t> messageTypeList) {
    // The search settings form an object of their own, nested under "filter", so the keys added by
    // build sit beside it and not among them. Page 1 with a count of 200 is the only page
    // requested, and callers have no parameter for a later one. An empty type list is still sent,
    // as [].
    kit::Value filter = {{"conversationID", conversationID},
                         {"keywordList", request::texts(keywordList)},
                         {"keywordListMatchType", 1},
                         {"senderUserIDList", kit::Value::array()},
                         {"messageTypeList", int64s(messageTypeList)},
                         {"searchTimePosition", 0},
                         {"searchTimePeriod", 0},
                         {"pageIndex", 1},
                         {"count", 200}};
    return invokeObj<SearchResult>(_channel, "searchLocalMessages",
                                   _buildParam({{"filter", std::move(filter)}}));
}

kit::Task<kit::Value> MessageManager::setAppBadge(std::int64_t count) {
    return invoke(_channel, "setAppBadge", _buildParam({{"count", count}}));
}

kit::Task<kit::Value> MessageManager::setAdvancedMsgListener(OnAdvancedMsgListener listener) {
    // Stored before the request goes out, replacing any earlier listener. It also stays stored if
    // the request then fails.
    msgListener = std::move(listener);
    // The ID is read from msgListener because the parameter has just been moved from. Passing
    // false leaves out the operation ID, which _buildParam would have added.
    return invoke(_channel, "setAdvancedMsgListener",
                  request::build({{"id", msgListener->id}}, kName, false));
}

} // namespace chatcore
