/*
 * Turns the block-list operations into requests on the shared channel: the arguments are wrapped
 * by request::build under kName, and the reply comes back as a task, decoded into BlacklistInfo
 * records for the query and left raw for the changes.
 */
#include "chatcore_kit/src/manager/im_friendship_manager.h"

#include "chatcore_kit/src/manager/request.h"

namespace chatcore {

kit::Task<std::vector<BlacklistInfo>> FriendshipManager::getBlacklist() {
    return request::invokeList<BlacklistInfo>(_channel, "getBlacklist",
                                              request::build(kit::Value::object(), kName));
}

kit::Task<kit::Value> FriendshipManager::addBlacklist(std::string userID) {
    return request::invoke(_channel, "addBlacklist", request::build({{"userID", userID}}, kName));
}

kit::Task<kit::Value> FriendshipManager::removeBlacklist(std::string userID) {
    return request::invoke(_channel, "removeBlacklist",
                           request::build({{"userID", userID}}, kName));
}

} // namespace chatcore
