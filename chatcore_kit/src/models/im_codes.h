#pragma once

#include <cstdint>
#include <optional>

namespace chatcore {

// The `contentType` of a message. Types the app does not test are carried unchanged.
struct ContentType {
    static constexpr std::int64_t text = 101;
    static constexpr std::int64_t picture = 102;
    static constexpr std::int64_t voice = 103;
    static constexpr std::int64_t video = 104;
    static constexpr std::int64_t file = 105;
    static constexpr std::int64_t mergedHistory = 107;
    static constexpr std::int64_t location = 109;
    static constexpr std::int64_t custom = 110;
    // Also the carrier of emoji reactions.
    static constexpr std::int64_t quote = 114;
    // Custom variants, inspected exactly like `custom`.
    static constexpr std::int64_t customVariant119 = 119;
    static constexpr std::int64_t customVariant120 = 120;

    // Every type from here up is a notification: shown as a notice line, never as a bubble.
    static constexpr std::int64_t firstNotification = 1000;

    static constexpr std::int64_t groupCreated = 1501;
    static constexpr std::int64_t groupFaceChanged = 1502;
    static constexpr std::int64_t memberQuit = 1504;
    static constexpr std::int64_t ownerTransferred = 1507;
    static constexpr std::int64_t membersRemoved = 1508;
    static constexpr std::int64_t membersInvited = 1509;
    static constexpr std::int64_t memberJoined = 1510;
    static constexpr std::int64_t groupDismissed = 1511;
    static constexpr std::int64_t everyoneMuted = 1514;
    static constexpr std::int64_t everyoneMuteLifted = 1515;
    static constexpr std::int64_t adminGranted = 1517;
    static constexpr std::int64_t adminRevoked = 1518;
    static constexpr std::int64_t groupNoticeUpdated = 1519;
    static constexpr std::int64_t groupNameChanged = 1520;
    // Group notifications span this range; values inside it without a name get a generic text.
    static constexpr std::int64_t firstGroupNotification = 1501;
    static constexpr std::int64_t lastGroupNotification = 1520;

    static constexpr std::int64_t revoke = 2101;

    static constexpr bool isNotification(std::int64_t type) { return type >= firstNotification; }
    static constexpr bool isCustom(std::int64_t type) {
        return type == custom || type == customVariant119 || type == customVariant120;
    }
};

// The `status` of a message.
struct MessageStatus {
    static constexpr std::int64_t sending = 1;
    static constexpr std::int64_t sent = 2;
    static constexpr std::int64_t failed = 3;
};

// The `sessionType` of messages and notices, and the `conversationType` of conversations. The
// app sends no other value; others from the IM core are carried unchanged.
struct SessionType {
    static constexpr std::int64_t oneToOne = 1;
    static constexpr std::int64_t group = 3;
};

// The `recvMsgOpt` of a conversation. The app sets only these two values.
struct ReceiveOption {
    static constexpr std::int64_t normal = 0;
    static constexpr std::int64_t muted = 2;

    // An empty option counts as normal; every value other than 0 counts as muted.
    static constexpr bool isMuted(const std::optional<std::int64_t> &option) {
        return option.value_or(normal) != normal;
    }
};

// The `roleLevel` of a group member; any other value is an ordinary member.
struct GroupRoleLevel {
    static constexpr std::int64_t owner = 100;
    static constexpr std::int64_t admin = 60;
};

} // namespace chatcore
