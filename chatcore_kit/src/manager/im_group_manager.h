#pragma once

#include "chatcore_kit/src/listener/on_group_listener.h"
#include "chatcore_kit/src/models/group_info.h"
#include "kit/method_channel.h"
#include "kit/task.h"

#include <optional>
#include <string>
#include <vector>

namespace chatcore {

// Groups the user belongs to, their members and settings.
class GroupManager {
public:
    static constexpr char kName[] = "groupManager";

    explicit GroupManager(const kit::MethodChannel &channel) : _channel(channel) {}

    kit::Task<std::vector<GroupInfo>> getJoinedGroupList();
    kit::Task<std::vector<GroupInfo>> getGroupsInfo(std::vector<std::string> groupIDList);
    // The first 200 members.
    kit::Task<std::vector<GroupMembersInfo>> getGroupMemberList(std::string groupID);
    // The member records of the given users, wherever they stand in the member list; users who
    // are not members are left out.
    kit::Task<std::vector<GroupMembersInfo>>
    getGroupMembersInfo(std::string groupID, std::vector<std::string> userIDList);
    // The group as created; nobody is made an administrator.
    kit::Task<GroupInfo> createGroup(GroupInfo groupInfo, std::vector<std::string> memberUserIDs);
    // Only the fields that are set change.
    kit::Task<kit::Value> setGroupInfo(GroupInfo groupInfo);
    kit::Task<kit::Value> inviteUserToGroup(std::string groupID,
                                            std::vector<std::string> userIDList);
    kit::Task<kit::Value> quitGroup(std::string groupID);
    kit::Task<kit::Value> dismissGroup(std::string groupID);

    // Keeps the listener, then tells the core.
    kit::Task<kit::Value> setGroupListener(OnGroupListener listener);

    std::optional<OnGroupListener> listener;

private:
    kit::Value _buildParam(kit::Value args) const;

    const kit::MethodChannel &_channel;
};

} // namespace chatcore
