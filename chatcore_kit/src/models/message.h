#pragma once

#include "chatcore_kit/src/models/boxed.h"
#include "chatcore_kit/src/models/im_codes.h"
#include "chatcore_kit/src/models/message_elems.h"
#include "kit/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chatcore {

struct Message;

struct AtUserInfo {
    std::optional<std::string> atUserID;
    std::optional<std::string> groupNickname;

    static AtUserInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Text with mentions; carried, never read by the app.
struct AtTextElem {
    std::optional<std::string> text;
    // Mentioned user ids, each entry in its text form.
    std::optional<std::vector<std::string>> atUserList;
    std::optional<bool> isAtSelf;
    std::optional<std::vector<AtUserInfo>> atUsersInfo;
    Boxed<Message> quoteMessage;

    static AtTextElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Content of a quoting message (114); reactions carry the emoji in `text` and the target
// message in `quoteMessage`.
struct QuoteElem {
    std::optional<std::string> text;
    Boxed<Message> quoteMessage;

    static QuoteElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Content of a merged-history message (107): a bundle of forwarded messages.
struct MergeElem {
    std::optional<std::string> title;
    std::optional<std::vector<std::string>> abstractList;
    std::optional<std::vector<Message>> multiMessage;

    static MergeElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// One message, mapped one to one to the IM core's message object. Times are milliseconds since
// the epoch. The element that `contentType` names holds the content; the others stay empty or
// are carried unchanged.
struct Message {
    // Messages hold messages (quotes, merged history, mentions). Reading fails on nesting deeper
    // than this, so that a crafted message cannot exhaust the stack.
    static constexpr int maxNesting = 32;

    // The identity: equality compares only this. Placeholders use "pending_" and a counter.
    std::optional<std::string> clientMsgID;
    // Empty until the message is on the server; translations and reactions key on it.
    std::optional<std::string> serverMsgID;
    std::optional<std::int64_t> createTime;
    // The time shown and compared for a message.
    std::optional<std::int64_t> sendTime;
    std::optional<std::int64_t> sessionType;
    std::optional<std::string> sendID;
    std::optional<std::string> recvID;
    std::optional<std::int64_t> msgFrom;
    std::optional<std::int64_t> contentType;
    std::optional<std::int64_t> senderPlatformID;
    std::optional<std::string> senderNickname;
    std::optional<std::string> senderFaceUrl;
    std::optional<std::string> groupID;
    std::optional<std::string> localEx;
    std::optional<std::int64_t> seq;
    std::optional<bool> isRead;
    // Falls back to the attached element's `hasReadTime` when read without one.
    std::optional<std::int64_t> hasReadTime;
    std::optional<std::int64_t> status;
    std::optional<bool> isReact;
    std::optional<bool> isExternalExtensions;
    std::optional<OfflinePushInfo> offlinePush;
    std::optional<std::string> attachedInfo;
    std::optional<std::string> ex;
    // Always an object, at first without entries.
    kit::Value exMap = kit::Value::object();
    std::optional<PictureElem> pictureElem;
    std::optional<SoundElem> soundElem;
    std::optional<VideoElem> videoElem;
    std::optional<FileElem> fileElem;
    std::optional<AtTextElem> atTextElem;
    std::optional<LocationElem> locationElem;
    std::optional<CustomElem> customElem;
    std::optional<QuoteElem> quoteElem;
    std::optional<MergeElem> mergeElem;
    std::optional<NotificationElem> notificationElem;
    std::optional<FaceElem> faceElem;
    std::optional<AttachedInfoElem> attachedInfoElem;
    std::optional<TextElem> textElem;
    std::optional<CardElem> cardElem;
    std::optional<AdvancedTextElem> advancedTextElem;
    std::optional<TypingElem> typingElem;

    static Message fromJson(const kit::Value &json);
    kit::Value toJson() const;

    // A copy without the paths of this device's files (picture source, sound, video and its
    // snapshot, file), in quoted and merged messages too: a copy that goes to other people must
    // not tell them the sender's user name or folder layout.
    Message withoutLocalPaths() const;

    // Two messages are the same message when their client ids are equal (both empty included).
    bool operator==(const Message &other) const { return clientMsgID == other.clientMsgID; }
};

} // namespace chatcore
