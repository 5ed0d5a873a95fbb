#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace chatcore {

// One row of the conversation list.
struct ConversationInfo {
    // Required when read; the identity that equality compares.
    std::string conversationID;
    // A session type: one-to-one or group.
    std::optional<std::int64_t> conversationType;
    std::optional<std::string> userID;
    std::optional<std::string> groupID;
    std::optional<std::string> showName;
    std::optional<std::string> faceURL;
    // See ReceiveOption::isMuted.
    std::optional<std::int64_t> recvMsgOpt;
    // Required when read, never empty.
    std::int64_t unreadCount = 0;
    // Read leniently: a last message that cannot be read leaves this empty instead of failing
    // the conversation.
    std::optional<Message> latestMsg;
    std::optional<std::int64_t> latestMsgSendTime;
    std::optional<std::string> draftText;
    std::optional<std::int64_t> draftTextTime;
    std::optional<bool> isPinned;
    std::optional<bool> isPrivateChat;
    std::optional<std::int64_t> burnDuration;
    std::optional<bool> isMsgDestruct;
    std::optional<std::int64_t> msgDestructTime;
    std::optional<std::string> ex;
    std::optional<bool> isNotInGroup;
    std::optional<std::int64_t> groupAtType;

    static ConversationInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;

    bool operator==(const ConversationInfo &other) const {
        return conversationID == other.conversationID;
    }
};

// The changes of one "setConversation" request. The app sets one field per request (the receive
// option or the pin) and leaves the others empty; the call layer's null removal then sends only
// that one. Written only.
struct ConversationReq {
    std::optional<std::string> userID;
    std::optional<std::string> groupID;
    std::optional<std::int64_t> recvMsgOpt;
    std::optional<bool> isPinned;
    std::optional<bool> isPrivateChat;
    std::optional<std::string> ex;
    std::optional<std::int64_t> burnDuration;
    std::optional<bool> isMsgDestruct;
    std::optional<std::int64_t> msgDestructTime;
    std::optional<std::int64_t> groupAtType;

    kit::Value toJson() const;
};

} // namespace chatcore
