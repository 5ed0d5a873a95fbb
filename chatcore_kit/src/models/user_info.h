#pragma once

#include "kit/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace chatcore {

// The signed-in user's own record.
struct UserInfo {
    // The identity that equality and hashing use.
    std::optional<std::string> userID;
    std::optional<std::string> nickname;
    std::optional<std::string> faceURL;
    std::optional<std::string> ex;
    std::optional<std::int64_t> createTime;
    std::optional<std::string> remark;
    std::optional<std::int64_t> globalRecvMsgOpt;
    // The IM core spells this key "appMangerLevel" in user records, both ways.
    std::optional<std::int64_t> appMangerLevel;

    static UserInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;

    bool operator==(const UserInfo &other) const { return userID == other.userID; }
};

// Another user's public record, from a user look-up.
struct PublicUserInfo {
    std::optional<std::string> userID;
    std::optional<std::string> nickname;
    std::optional<std::string> faceURL;
    // Read from "appManagerLevel" but written as "appMangerLevel", the user records' spelling.
    std::optional<std::int64_t> appManagerLevel;
    std::optional<std::string> ex;

    static PublicUserInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// A user's online status.
struct UserStatusInfo {
    std::optional<std::string> userID;
    std::optional<std::int64_t> status;
    std::vector<std::int64_t> platformIDs;

    static UserStatusInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

} // namespace chatcore

template <> struct std::hash<chatcore::UserInfo> {
    std::size_t operator()(const chatcore::UserInfo &u) const noexcept {
        return std::hash<std::optional<std::string>>()(u.userID);
    }
};
