/*
 * Converts the own user record, public user records and online status between JSON and structs,
 * each through one table of keys and members.
 */
#include "chatcore_kit/src/models/user_info.h"

#include "chatcore_kit/src/models/json_fields.h"

namespace chatcore {

namespace {

using json::field;

constexpr json::Field<UserInfo> kUserInfo[] = {
    field<&UserInfo::appMangerLevel>("appMangerLevel"),
    field<&UserInfo::userID>("userID"),
    field<&UserInfo::nickname>("nickname"),
    field<&UserInfo::faceURL>("faceURL"),
    field<&UserInfo::ex>("ex"),
    field<&UserInfo::createTime>("createTime"),
    field<&UserInfo::remark>("remark"),
    field<&UserInfo::globalRecvMsgOpt>("globalRecvMsgOpt"),
};

// The level has different keys for the two directions: "appManagerLevel" with 3 is read as 3 and
// written as "appMangerLevel" with 3. Output of `toJson` therefore does not give the level back to
// `fromJson`.
constexpr json::Field<PublicUserInfo> kPublicUserInfo[] = {
    field<&PublicUserInfo::userID>("userID"),
    field<&PublicUserInfo::nickname>("nickname"),
    field<&PublicUserInfo::faceURL>("faceURL"),
    field<&PublicUserInfo::appManagerLevel>("appMangerLevel").readFrom("appManagerLevel"),
    field<&PublicUserInfo::ex>("ex"),
};

// `platformIDs` is a plain vector, so unlike the other two members it cannot record that it was
// absent.
constexpr json::Field<UserStatusInfo> kUserStatusInfo[] = {
    field<&UserStatusInfo::userID>("userID"),
    field<&UserStatusInfo::status>("status"),
    field<&UserStatusInfo::platformIDs>("platformIDs"),
};

} // namespace

CHATCORE_JSON_RECORD(UserInfo, kUserInfo)
CHATCORE_JSON_RECORD(PublicUserInfo, kPublicUserInfo)
CHATCORE_JSON_RECORD(UserStatusInfo, kUserStatusInfo)

} // namespace chatcore
