/*
 * Sends the group operations over the borrowed channel. Apart from the listener registration, the
 * methods wrap their arguments through _buildParam, and the invoke variant they pick decides
 * whether the reply comes back raw, as one record or as a list. The only state changed here is the
 * listener slot.
 */
#include "chatcore_kit/src/manager/im_group_manager.h"

#include "chatcore_kit/src/manager/request.h"

namespace chatcore {

using request::invoke;

kit::Value GroupManager::_buildParam(kit::Value args) const {
    return request::build(std::move(args), kName, true, request::Log::params);
}

kit::Task<std::vector<GroupInfo>> GroupManager::getJoinedGroupList() {
    return request::invokeList<GroupInfo>(_channel, "getJoinedGroupList",
                                          _buildParam(kit::Value::object()));
}

kit::Task<std::vector<GroupInfo>> GroupManager::getGroupsInfo(std::vector<std::string> ids) {
    return request::invokeList<GroupInfo>(_channel, "getGroupsInfo",
                                          _buildParam({{"groupIDList", request::texts(ids)}}));
}

// Requests a single page, offset 0 and count 200, with no follow-up: in a group of 250, the last
// 50 are never asked for. Use getGroupMembersInfo to reach particular users beyond that page.
kit::Task<std::vector<GroupMembersInfo>> GroupManager::getGroupMemberList(std::string groupID) {
    return request::invokeList<GroupMembersInfo>(
        _channel, "getGroupMemberList",
        _buildParam({{"groupID", groupID}, {"filter", 0}, {"offset", 0}, {"count", 200}}));
}

kit::Task<std::vector<GroupMembersInfo>>
GroupManager::getGroupMembersInfo(std::string groupID, std::vector<std::string> userIDList) {
    return request::invokeList<GroupMembersInfo>(
        _channel, "getGroupMembersInfo",
        _buildParam({{"groupID", groupID}, {"userIDList", request::texts(userIDList)}}));
}

kit::Task<GroupInfo> GroupManager::createGroup(GroupInfo groupInfo,
                                               std::vector<std::string> memberUserIDs) {
    return request::invokeObj<GroupInfo>(
        _channel, "createGroup",
        _buildParam({{"groupInfo", groupInfo.toJson()},
                     {"memberUserIDs", request::texts(memberUserIDs)},
                     {"adminUserIDs", kit::Value::array()}}));
}

kit::Task<kit::Value> GroupManager::setGroupInfo(GroupInfo groupInfo) {
    return invoke(_channel, "setGroupInfo", _buildParam({{"groupInfo", groupInfo.toJson()}}));
}

kit::Task<kit::Value> GroupManager::inviteUserToGroup(std::string groupID,
                                                      std::vector<std::string> userIDList) {
    return invoke(_channel, "inviteUserToGroup",
                  _buildParam({{"groupID", groupID}, {"userIDList", request::texts(userIDList)}}));
}

kit::Task<kit::Value> GroupManager::quitGroup(std::string groupID) {
    return invoke(_channel, "quitGroup", _buildParam({{"groupID", groupID}}));
}

kit::Task<kit::Value> GroupManager::dismissGroup(std::string groupID) {
    return invoke(_channel, "dismissGroup", _buildParam({{"groupID", groupID}}));
}

kit::Task<kit::Value> GroupManager::setGroupListener(OnGroupListener l) {
    // Stored before the request goes out, so that an event sent as soon as the core is told
    // already finds its listener. A second call replaces the earlier listener.
    listener = std::move(l);
    // Calls request::build directly because _buildParam fixes the third argument to true, while
    // this request passes false.
    return invoke(_channel, "setGroupListener", request::build(kit::Value::object(), kName, false));
}

} // namespace chatcore
