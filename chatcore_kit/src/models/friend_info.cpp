/*
 * Holds the JSON tables of the friend, blacklist and friend request records. Each row ties one key
 * to one member, and the macros at the end connect a table to its record. The tables contain no
 * custom readers or required marks, so the values are not interpreted here.
 */
#include "chatcore_kit/src/models/friend_info.h"

#include "chatcore_kit/src/models/json_fields.h"

namespace chatcore {

namespace {

using json::field;

// Each row names its own member, so the row order may differ from the struct, as it does here for
// nickname and remark.
constexpr json::Field<FriendInfo> kFriendInfo[] = {
    field<&FriendInfo::ownerUserID>("ownerUserID"),
    field<&FriendInfo::userID>("userID"),
    field<&FriendInfo::remark>("remark"),
    field<&FriendInfo::createTime>("createTime"),
    field<&FriendInfo::addSource>("addSource"),
    field<&FriendInfo::operatorUserID>("operatorUserID"),
    field<&FriendInfo::nickname>("nickname"),
    field<&FriendInfo::faceURL>("faceURL"),
    field<&FriendInfo::friendUserID>("friendUserID"),
    field<&FriendInfo::ex>("ex"),
};

// blockUserID and userID are separate keys, and neither is filled from the other.
constexpr json::Field<BlacklistInfo> kBlacklistInfo[] = {
    field<&BlacklistInfo::ownerUserID>("ownerUserID"),
    field<&BlacklistInfo::blockUserID>("blockUserID"),
    field<&BlacklistInfo::userID>("userID"),
    field<&BlacklistInfo::nickname>("nickname"),
    field<&BlacklistInfo::faceURL>("faceURL"),
    field<&BlacklistInfo::gender>("gender"),
    field<&BlacklistInfo::createTime>("createTime"),
    field<&BlacklistInfo::addSource>("addSource"),
    field<&BlacklistInfo::operatorUserID>("operatorUserID"),
    field<&BlacklistInfo::ex>("ex"),
};

// The from and to members share one type, so the compiler would not notice a swapped pair. Check
// key and member together when editing a row.
constexpr json::Field<FriendApplicationInfo> kFriendApplicationInfo[] = {
    field<&FriendApplicationInfo::fromUserID>("fromUserID"),
    field<&FriendApplicationInfo::fromNickname>("fromNickname"),
    field<&FriendApplicationInfo::fromFaceURL>("fromFaceURL"),
    field<&FriendApplicationInfo::toUserID>("toUserID"),
    field<&FriendApplicationInfo::toNickname>("toNickname"),
    field<&FriendApplicationInfo::toFaceURL>("toFaceURL"),
    field<&FriendApplicationInfo::handleResult>("handleResult"),
    field<&FriendApplicationInfo::reqMsg>("reqMsg"),
    field<&FriendApplicationInfo::createTime>("createTime"),
    field<&FriendApplicationInfo::handlerUserID>("handlerUserID"),
    field<&FriendApplicationInfo::handleMsg>("handleMsg"),
    field<&FriendApplicationInfo::handleTime>("handleTime"),
    field<&FriendApplicationInfo::ex>("ex"),
};

} // namespace

// These lines must stay below the tables and in this source file, because the tables have internal
// linkage.
CHATCORE_JSON_RECORD(FriendInfo, kFriendInfo)
CHATCORE_JSON_RECORD(BlacklistInfo, kBlacklistInfo)
CHATCORE_JSON_RECORD(FriendApplicationInfo, kFriendApplicationInfo)

} // namespace chatcore
