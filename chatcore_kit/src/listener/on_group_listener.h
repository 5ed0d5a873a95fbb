#pragma once

#include "chatcore_kit/src/models/group_info.h"

#include <functional>

namespace chatcore {

// The group events of the IM core, one slot each. The dispatcher calls only the group-info and
// joined-group slots; the other events are decoded and then ignored.
struct OnGroupListener {
    std::function<void(const GroupApplicationInfo &)> onGroupApplicationAccepted;
    std::function<void(const GroupApplicationInfo &)> onGroupApplicationAdded;
    std::function<void(const GroupApplicationInfo &)> onGroupApplicationDeleted;
    std::function<void(const GroupApplicationInfo &)> onGroupApplicationRejected;
    std::function<void(const GroupInfo &)> onGroupDismissed;
    std::function<void(const GroupInfo &)> onGroupInfoChanged;
    std::function<void(const GroupMembersInfo &)> onGroupMemberAdded;
    std::function<void(const GroupMembersInfo &)> onGroupMemberDeleted;
    std::function<void(const GroupMembersInfo &)> onGroupMemberInfoChanged;
    std::function<void(const GroupInfo &)> onJoinedGroupAdded;
    std::function<void(const GroupInfo &)> onJoinedGroupDeleted;

    void groupInfoChanged(const GroupInfo &info) const {
        if (onGroupInfoChanged) onGroupInfoChanged(info);
    }
    void joinedGroupAdded(const GroupInfo &info) const {
        if (onJoinedGroupAdded) onJoinedGroupAdded(info);
    }
    void joinedGroupDeleted(const GroupInfo &info) const {
        if (onJoinedGroupDeleted) onJoinedGroupDeleted(info);
    }
};

} // namespace chatcore
