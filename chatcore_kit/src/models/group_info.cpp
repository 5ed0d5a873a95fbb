/*
 * Maps three group records to and from JSON through one field table each. A table entry ties a
 * JSON key to a struct member and serves both directions: fromJson walks the table to fill a
 * record, and toJson walks it again to append the keys in table order. The member's C++ type picks
 * the reading and writing rules, so changing a type in the header changes the accepted JSON too.
 */
#include "chatcore_kit/src/models/group_info.h"

#include "chatcore_kit/src/models/json_fields.h"

namespace chatcore {

namespace {

using json::field;

// Only `groupID` must be present; null counts as absent and fails the record. The other members
// are optional and an empty one is still written as null: a record holding just an id and a name
// produces all 17 keys, 15 of them null.
constexpr json::Field<GroupInfo> kGroupInfo[] = {
    field<&GroupInfo::groupID, json::required>("groupID"),
    field<&GroupInfo::groupName>("groupName"),
    field<&GroupInfo::notification>("notification"),
    field<&GroupInfo::introduction>("introduction"),
    field<&GroupInfo::faceURL>("faceURL"),
    field<&GroupInfo::ownerUserID>("ownerUserID"),
    field<&GroupInfo::createTime>("createTime"),
    field<&GroupInfo::memberCount>("memberCount"),
    field<&GroupInfo::status>("status"),
    field<&GroupInfo::creatorUserID>("creatorUserID"),
    field<&GroupInfo::groupType>("groupType"),
    field<&GroupInfo::ex>("ex"),
    field<&GroupInfo::needVerification>("needVerification"),
    field<&GroupInfo::lookMemberInfo>("lookMemberInfo"),
    field<&GroupInfo::applyMemberFriend>("applyMemberFriend"),
    field<&GroupInfo::notificationUpdateTime>("notificationUpdateTime"),
    field<&GroupInfo::notificationUserID>("notificationUserID"),
};

// The order here, not the struct's, decides the written key order: `roleLevel` and `joinTime` come
// before `nickname`. Nothing is required, so {} reads as a member with every field empty, and two
// such members compare equal.
constexpr json::Field<GroupMembersInfo> kGroupMembersInfo[] = {
    field<&GroupMembersInfo::groupID>("groupID"),
    field<&GroupMembersInfo::userID>("userID"),
    field<&GroupMembersInfo::roleLevel>("roleLevel"),
    field<&GroupMembersInfo::joinTime>("joinTime"),
    field<&GroupMembersInfo::nickname>("nickname"),
    field<&GroupMembersInfo::faceURL>("faceURL"),
    field<&GroupMembersInfo::ex>("ex"),
    field<&GroupMembersInfo::joinSource>("joinSource"),
    field<&GroupMembersInfo::operatorUserID>("operatorUserID"),
    field<&GroupMembersInfo::muteEndTime>("muteEndTime"),
    field<&GroupMembersInfo::appManagerLevel>("appManagerLevel"),
    field<&GroupMembersInfo::inviterUserID>("inviterUserID"),
};

// Group, applicant and request details share one flat object, hence the separate keys
// "groupFaceURL" and "userFaceURL". List each key once: writing appends without looking for an
// existing key, so a repeated entry would put the key in the object twice.
constexpr json::Field<GroupApplicationInfo> kGroupApplicationInfo[] = {
    field<&GroupApplicationInfo::groupID>("groupID"),
    field<&GroupApplicationInfo::groupName>("groupName"),
    field<&GroupApplicationInfo::notification>("notification"),
    field<&GroupApplicationInfo::introduction>("introduction"),
    field<&GroupApplicationInfo::groupFaceURL>("groupFaceURL"),
    field<&GroupApplicationInfo::createTime>("createTime"),
    field<&GroupApplicationInfo::status>("status"),
    field<&GroupApplicationInfo::creatorUserID>("creatorUserID"),
    field<&GroupApplicationInfo::groupType>("groupType"),
    field<&GroupApplicationInfo::ownerUserID>("ownerUserID"),
    field<&GroupApplicationInfo::memberCount>("memberCount"),
    field<&GroupApplicationInfo::userID>("userID"),
    field<&GroupApplicationInfo::nickname>("nickname"),
    field<&GroupApplicationInfo::userFaceURL>("userFaceURL"),
    field<&GroupApplicationInfo::gender>("gender"),
    field<&GroupApplicationInfo::handleResult>("handleResult"),
    field<&GroupApplicationInfo::reqMsg>("reqMsg"),
    field<&GroupApplicationInfo::handledMsg>("handledMsg"),
    field<&GroupApplicationInfo::reqTime>("reqTime"),
    field<&GroupApplicationInfo::handleUserID>("handleUserID"),
    field<&GroupApplicationInfo::handledTime>("handledTime"),
    field<&GroupApplicationInfo::ex>("ex"),
    field<&GroupApplicationInfo::inviterUserID>("inviterUserID"),
    field<&GroupApplicationInfo::joinSource>("joinSource"),
};

} // namespace

// The record's name also becomes the prefix of reading errors, as in "GroupInfo.groupID is
// required".
CHATCORE_JSON_RECORD(GroupInfo, kGroupInfo)
CHATCORE_JSON_RECORD(GroupMembersInfo, kGroupMembersInfo)
CHATCORE_JSON_RECORD(GroupApplicationInfo, kGroupApplicationInfo)

} // namespace chatcore
