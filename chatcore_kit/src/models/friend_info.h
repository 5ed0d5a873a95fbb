/*
 * Declares plain value records for friends, blocked users and friend requests. Each one is built
 * from a JSON value by its static fromJson and written back by toJson. All data members are
 * optional, so a value that is not set stays distinct from an empty text or a zero, and users have
 * to test a member before reading it.
 */
#pragma once

// The friend records, all carried unchanged.

#include "kit/value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace chatcore {

// The three user IDs are stored side by side, and nothing here derives one from another or checks
// that they agree.
struct FriendInfo {
    std::optional<std::string> ownerUserID;
    std::optional<std::string> userID;
    std::optional<std::string> nickname;
    std::optional<std::string> faceURL;
    std::optional<std::string> friendUserID;
    std::optional<std::string> remark;
    std::optional<std::string> ex;
    std::optional<std::int64_t> createTime;
    std::optional<std::int64_t> addSource;
    std::optional<std::string> operatorUserID;

    static FriendInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// One blocked user.
struct BlacklistInfo {
    std::optional<std::string> userID;
    std::optional<std::string> nickname;
    std::optional<std::string> ownerUserID;
    std::optional<std::string> blockUserID;
    std::optional<std::string> faceURL;
    // Kept as a plain integer, not an enum, so an unfamiliar number can still be stored.
    std::optional<std::int64_t> gender;
    std::optional<std::int64_t> createTime;
    std::optional<std::int64_t> addSource;
    std::optional<std::string> operatorUserID;
    std::optional<std::string> ex;

    static BlacklistInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// A friend request. The key is "handlerUserID" here, where group requests have "handleUserID".
struct FriendApplicationInfo {
    std::optional<std::string> fromUserID;
    std::optional<std::string> fromNickname;
    std::optional<std::string> fromFaceURL;
    std::optional<std::string> toUserID;
    std::optional<std::string> toNickname;
    std::optional<std::string> toFaceURL;
    // Also a raw integer. When it is not set, that differs from a stored 0.
    std::optional<std::int64_t> handleResult;
    std::optional<std::string> reqMsg;
    std::optional<std::int64_t> createTime;
    std::optional<std::string> handlerUserID;
    std::optional<std::string> handleMsg;
    std::optional<std::int64_t> handleTime;
    std::optional<std::string> ex;

    static FriendApplicationInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

} // namespace chatcore
