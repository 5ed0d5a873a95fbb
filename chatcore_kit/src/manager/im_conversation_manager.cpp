/*
 * Turns each conversation operation into a named call on the method channel, with its arguments
 * wrapped by request::build under the manager's name. Results come back as tasks: decoded into
 * ConversationInfo for the list and the single lookup, checked as text for the conversation id,
 * and otherwise left as the raw value. Pinning and the receive option go through setConversation
 * with a request in which one field is set.
 */
#include "chatcore_kit/src/manager/im_conversation_manager.h"

#include "chatcore_kit/src/manager/request.h"

namespace chatcore {

using request::invoke;

namespace {

// Takes the task by value so that the coroutine owns it while suspended; a reference to the
// caller's local `pending` could dangle once getConversationIDBySessionType returns. A reply that
// is not a text, null included, raises FormatError.
kit::Task<std::string> conversationIDOf(kit::Task<kit::Value> pending) {
    kit::Value reply = co_await std::move(pending);
    if (!reply.is_string())
        throw kit::FormatError(std::string("conversation id is not a text but ") +
                               reply.type_name());
    co_return reply.get<std::string>();
}

} // namespace

// Used by every call here except setConversationListener, which goes to request::build directly,
// with false and without asking for its parameters to be logged.
kit::Value ConversationManager::_buildParam(kit::Value args) const {
    return request::build(std::move(args), kName, true, request::Log::params);
}

kit::Task<std::vector<ConversationInfo>> ConversationManager::getAllConversationList() {
    return request::invokeList<ConversationInfo>(_channel, "getAllConversationList",
                                                 _buildParam(kit::Value::object()));
}

kit::Task<ConversationInfo> ConversationManager::getOneConversation(std::string sourceID) {
    return request::invokeObj<ConversationInfo>(
        _channel, "getOneConversation", _buildParam({{"sourceID", sourceID}, {"sessionType", 1}}));
}

kit::Task<std::string> ConversationManager::getConversationIDBySessionType(std::string sourceID,
                                                                           std::int64_t type) {
    auto pending = invoke(_channel, "getConversationIDBySessionType",
                          _buildParam({{"sourceID", sourceID}, {"sessionType", type}}));
    return conversationIDOf(std::move(pending));
}

kit::Task<kit::Value> ConversationManager::getTotalUnreadMsgCount() {
    return invoke(_channel, "getTotalUnreadMsgCount", _buildParam(kit::Value::object()));
}

kit::Task<kit::Value> ConversationManager::markConversationMessageAsRead(std::string id) {
    return invoke(_channel, "markConversationMessageAsRead", _buildParam({{"conversationID", id}}));
}

kit::Task<kit::Value> ConversationManager::setConversation(std::string conversationID,
                                                           ConversationReq req) {
    return invoke(_channel, "setConversation",
                  _buildParam({{"conversationID", conversationID}, {"req", req.toJson()}}));
}

kit::Task<kit::Value> ConversationManager::pinConversation(std::string conversationID,
                                                           bool isPinned) {
    // Only isPinned is assigned, so the other fields of the request keep their defaults.
    ConversationReq req;
    req.isPinned = isPinned;
    return setConversation(std::move(conversationID), std::move(req));
}

kit::Task<kit::Value> ConversationManager::setConversationRecvMessageOpt(std::string conversationID,
                                                                         std::int64_t status) {
    ConversationReq req;
    req.recvMsgOpt = status;
    return setConversation(std::move(conversationID), std::move(req));
}

kit::Task<kit::Value> ConversationManager::hideConversation(std::string id) {
    return invoke(_channel, "hideConversation", _buildParam({{"conversationID", id}}));
}

kit::Task<kit::Value> ConversationManager::clearConversationAndDeleteAllMsg(std::string id) {
    return invoke(_channel, "clearConversationAndDeleteAllMsg",
                  _buildParam({{"conversationID", id}}));
}

kit::Task<kit::Value> ConversationManager::setConversationListener(OnConversationListener l) {
    // Stored before the call, so that an event arriving as soon as the core is told finds a
    // listener; the handlers throw StateError while this is empty. A later call replaces the
    // earlier listener.
    listener = std::move(l);
    return invoke(_channel, "setConversationListener",
                  request::build(kit::Value::object(), kName, false));
}

} // namespace chatcore
