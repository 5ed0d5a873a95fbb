#pragma once

// The content elements of a message and the records attached to it. The elements that hold
// messages themselves (merged history, quote, mentions) are declared with `Message` in
// message.h.

#include "kit/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chatcore {

// Content of a text message (101).
struct TextElem {
    std::optional<std::string> content;

    static TextElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// One rendition of a picture. Sizes in bytes, dimensions in pixels.
struct PictureInfo {
    std::optional<std::string> uuid;
    std::optional<std::string> type;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::string> url;

    static PictureInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Content of a picture message (102). Empty renditions are left out of the JSON entirely.
struct PictureElem {
    std::optional<std::string> sourcePath;
    std::optional<PictureInfo> sourcePicture;
    std::optional<PictureInfo> bigPicture;
    std::optional<PictureInfo> snapshotPicture;

    static PictureElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Content of a voice message (103). `duration` in whole seconds.
struct SoundElem {
    std::optional<std::string> uuid;
    std::optional<std::string> soundPath;
    std::optional<std::string> sourceUrl;
    std::optional<std::int64_t> dataSize;
    std::optional<std::int64_t> duration;

    static SoundElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Content of a video message (104). `duration` in seconds, sizes in bytes.
struct VideoElem {
    std::optional<std::string> videoPath;
    std::optional<std::string> videoUUID;
    std::optional<std::string> videoUrl;
    std::optional<std::string> videoType;
    std::optional<std::int64_t> videoSize;
    std::optional<std::int64_t> duration;
    std::optional<std::string> snapshotPath;
    std::optional<std::string> snapshotUUID;
    std::optional<std::int64_t> snapshotSize;
    std::optional<std::string> snapshotUrl;
    std::optional<std::int64_t> snapshotWidth;
    std::optional<std::int64_t> snapshotHeight;

    static VideoElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Content of a file message (105).
struct FileElem {
    std::optional<std::string> filePath;
    std::optional<std::string> uuid;
    std::optional<std::string> sourceUrl;
    std::optional<std::string> fileName;
    std::optional<std::int64_t> fileSize;

    static FileElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Content of a location message (109). Coordinates in degrees; a JSON integer is accepted.
struct LocationElem {
    std::optional<std::string> description;
    std::optional<double> longitude;
    std::optional<double> latitude;

    static LocationElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Content of a custom message (110, 119, 120); `data` is a JSON text.
struct CustomElem {
    std::optional<std::string> data;
    std::optional<std::string> extension;
    std::optional<std::string> description;

    static CustomElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Content of a notification (1000 and up); `detail` is a JSON text describing the event.
struct NotificationElem {
    std::optional<std::string> detail;
    std::optional<std::string> defaultTips;

    static NotificationElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

struct CardElem {
    std::optional<std::string> userID;
    std::optional<std::string> nickname;
    std::optional<std::string> faceURL;
    std::optional<std::string> ex;

    static CardElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

struct FaceElem {
    std::optional<std::int64_t> index;
    std::optional<std::string> data;

    static FaceElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

struct TypingElem {
    std::optional<std::string> msgTips;

    static TypingElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// A span of an advanced text.
struct MessageEntity {
    std::optional<std::string> type;
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> length;
    std::optional<std::string> url;
    std::optional<std::string> ex;

    static MessageEntity fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

struct AdvancedTextElem {
    std::optional<std::string> text;
    std::optional<std::vector<MessageEntity>> messageEntityList;

    static AdvancedTextElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Read counts of a group message; absent counts are 0.
struct GroupHasReadInfo {
    std::int64_t hasReadCount = 0;
    std::int64_t unreadCount = 0;

    static GroupHasReadInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Progress of an upload in bytes; absent values are 0 and the empty text.
struct UploadProgress {
    std::int64_t total = 0;
    std::int64_t save = 0;
    std::int64_t current = 0;
    std::string uploadID;

    static UploadProgress fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// Read, burn and upload information accompanying a message.
struct AttachedInfoElem {
    std::optional<GroupHasReadInfo> groupHasReadInfo;
    std::optional<bool> isPrivateChat;
    std::optional<std::int64_t> hasReadTime;
    std::optional<std::int64_t> burnDuration;
    std::optional<bool> notSenderNotificationPush;
    std::optional<UploadProgress> uploadProgress;

    static AttachedInfoElem fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// The push text that travels with a sent message, for the receiver's offline devices.
struct OfflinePushInfo {
    std::optional<std::string> title;
    std::optional<std::string> desc;
    // Routing payload for the receiving client.
    std::optional<std::string> ex;
    std::optional<std::string> iOSPushSound;
    // A flag, not a count.
    std::optional<bool> iOSBadgeCount;

    static OfflinePushInfo fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

} // namespace chatcore
