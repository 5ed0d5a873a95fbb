#pragma once

// The two message notices that arrive as IM events.

#include "kit/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chatcore {

// One entry of a one-to-one read receipt.
struct ReadReceiptInfo {
    // The IM core names the reader "uid" where it has one and "userID" otherwise; written back
    // always as "userID".
    std::optional<std::string> userID;
    // The client message ids that were read, each entry in its text form.
    std::optional<std::vector<std::string>> msgIDList;
    std::optional<std::int64_t> readTime;
    std::optional<std::int64_t> msgFrom;
    std::optional<std::int64_t> contentType;
    std::optional<std::int64_t> sessionType;

    static ReadReceiptInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// A message was revoked; `clientMsgID` names it.
struct RevokedInfo {
    std::optional<std::string> revokerID;
    std::optional<std::int64_t> revokerRole;
    std::optional<std::string> revokerNickname;
    std::optional<std::string> clientMsgID;
    std::optional<std::int64_t> revokeTime;
    std::optional<std::int64_t> sourceMessageSendTime;
    std::optional<std::string> sourceMessageSendID;
    std::optional<std::string> sourceMessageSenderNickname;
    std::optional<std::int64_t> sessionType;

    static RevokedInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

} // namespace chatcore
