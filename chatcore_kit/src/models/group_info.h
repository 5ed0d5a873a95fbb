#pragma once

#include "chatcore_kit/src/models/im_codes.h"
#include "kit/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace chatcore {

// A group. The app also builds these for "createGroup" (an empty `groupID`, the name and type 2)
// and "setGroupInfo" (the id and the one field that changes).
struct GroupInfo {
    // Required when read ("" is accepted); the identity that equality compares.
    std::string groupID;
    std::optional<std::string> groupName;
    // The group notice.
    std::optional<std::string> notification;
    std::optional<std::string> introduction;
    std::optional<std::string> faceURL;
    std::optional<std::string> ownerUserID;
    std::optional<std::int64_t> createTime;
    std::optional<std::int64_t> memberCount;
    std::optional<std::int64_t> status;
    std::optional<std::string> creatorUserID;
    std::optional<std::int64_t> groupType;
    std::optional<std::string> ex;
    std::optional<std::int64_t> needVerification;
    std::optional<std::int64_t> lookMemberInfo;
    std::optional<std::int64_t> applyMemberFriend;
    std::optional<std::int64_t> notificationUpdateTime;
    std::optional<std::string> notificationUserID;

    static GroupInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;

    bool operator==(const GroupInfo &other) const { return groupID == other.groupID; }
};

// One member of a group, identified by the group and the user together.
struct GroupMembersInfo {
    std::optional<std::string> groupID;
    std::optional<std::string> userID;
    // The member's name in the group.
    std::optional<std::string> nickname;
    std::optional<std::string> faceURL;
    // See GroupRoleLevel.
    std::optional<std::int64_t> roleLevel;
    std::optional<std::int64_t> joinTime;
    std::optional<std::int64_t> joinSource;
    std::optional<std::string> operatorUserID;
    std::optional<std::string> ex;
    std::optional<std::int64_t> muteEndTime;
    // Spelled correctly here in both directions, unlike the user records.
    std::optional<std::int64_t> appManagerLevel;
    std::optional<std::string> inviterUserID;

    static GroupMembersInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;

    bool operator==(const GroupMembersInfo &other) const {
        return groupID == other.groupID && userID == other.userID;
    }
};

// A request to join a group, carried unchanged. Note the keys "handledMsg" and "handledTime"
// beside "handleUserID" and "handleResult".
struct GroupApplicationInfo {
    std::optional<std::string> groupID;
    std::optional<std::string> groupName;
    std::optional<std::string> notification;
    std::optional<std::string> introduction;
    std::optional<std::string> groupFaceURL;
    std::optional<std::int64_t> createTime;
    std::optional<std::int64_t> status;
    std::optional<std::string> creatorUserID;
    std::optional<std::int64_t> groupType;
    std::optional<std::string> ownerUserID;
    std::optional<std::int64_t> memberCount;
    std::optional<std::string> userID;
    std::optional<std::string> nickname;
    std::optional<std::string> userFaceURL;
    std::optional<std::int64_t> gender;
    std::optional<std::int64_t> handleResult;
    std::optional<std::string> reqMsg;
    std::optional<std::string> handledMsg;
    std::optional<std::int64_t> reqTime;
    std::optional<std::string> handleUserID;
    std::optional<std::int64_t> handledTime;
    std::optional<std::string> ex;
    std::optional<std::int64_t> joinSource;
    std::optional<std::string> inviterUserID;

    static GroupApplicationInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

} // namespace chatcore

template <> struct std::hash<chatcore::GroupMembersInfo> {
    std::size_t operator()(const chatcore::GroupMembersInfo &m) const noexcept {
        const std::hash<std::optional<std::string>> h;
        return h(m.groupID) ^ h(m.userID);
    }
};
