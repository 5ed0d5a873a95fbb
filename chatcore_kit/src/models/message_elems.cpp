#include "chatcore_kit/src/models/message_elems.h"

#include "chatcore_kit/src/models/json_read.h"
#include "chatcore_kit/src/models/json_write.h"

namespace chatcore {

TextElem TextElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "TextElem");
    TextElem e;
    e.content = r.text("content");
    return e;
}

kit::Value TextElem::toJson() const {
    json::Writer w(1);
    w.put("content", content);
    return w.take();
}

PictureInfo PictureInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "PictureInfo");
    PictureInfo e;
    e.uuid = r.text("uuid");
    e.type = r.text("type");
    e.size = r.integer("size");
    e.width = r.integer("width");
    e.height = r.integer("height");
    e.url = r.text("url");
    return e;
}

kit::Value PictureInfo::toJson() const {
    json::Writer w(6);
    w.put("uuid", uuid);
    w.put("type", type);
    w.put("size", size);
    w.put("width", width);
    w.put("height", height);
    w.put("url", url);
    return w.take();
}

PictureElem PictureElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "PictureElem");
    PictureElem e;
    e.sourcePath = r.text("sourcePath");
    e.sourcePicture = r.record<PictureInfo>("sourcePicture");
    e.bigPicture = r.record<PictureInfo>("bigPicture");
    e.snapshotPicture = r.record<PictureInfo>("snapshotPicture");
    return e;
}

kit::Value PictureElem::toJson() const {
    json::Writer w(4);
    w.put("sourcePath", sourcePath);
    w.putRecordIfSet("sourcePicture", sourcePicture);
    w.putRecordIfSet("bigPicture", bigPicture);
    w.putRecordIfSet("snapshotPicture", snapshotPicture);
    return w.take();
}

SoundElem SoundElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "SoundElem");
    SoundElem e;
    e.uuid = r.text("uuid");
    e.soundPath = r.text("soundPath");
    e.sourceUrl = r.text("sourceUrl");
    e.dataSize = r.integer("dataSize");
    e.duration = r.integer("duration");
    return e;
}

kit::Value SoundElem::toJson() const {
    json::Writer w(5);
    w.put("uuid", uuid);
    w.put("soundPath", soundPath);
    w.put("sourceUrl", sourceUrl);
    w.put("dataSize", dataSize);
    w.put("duration", duration);
    return w.take();
}

VideoElem VideoElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "VideoElem");
    VideoElem e;
    e.videoPath = r.text("videoPath");
    e.videoUUID = r.text("videoUUID");
    e.videoUrl = r.text("videoUrl");
    e.videoType = r.text("videoType");
    e.videoSize = r.integer("videoSize");
    e.duration = r.integer("duration");
    e.snapshotPath = r.text("snapshotPath");
    e.snapshotUUID = r.text("snapshotUUID");
    e.snapshotSize = r.integer("snapshotSize");
    e.snapshotUrl = r.text("snapshotUrl");
    e.snapshotWidth = r.integer("snapshotWidth");
    e.snapshotHeight = r.integer("snapshotHeight");
    return e;
}

kit::Value VideoElem::toJson() const {
    json::Writer w(12);
    w.put("videoPath", videoPath);
    w.put("videoUUID", videoUUID);
    w.put("videoUrl", videoUrl);
    w.put("videoType", videoType);
    w.put("videoSize", videoSize);
    w.put("duration", duration);
    w.put("snapshotPath", snapshotPath);
    w.put("snapshotUUID", snapshotUUID);
    w.put("snapshotSize", snapshotSize);
    w.put("snapshotUrl", snapshotUrl);
    w.put("snapshotWidth", snapshotWidth);
    w.put("snapshotHeight", snapshotHeight);
    return w.take();
}

FileElem FileElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "FileElem");
    FileElem e;
    e.filePath = r.text("filePath");
    e.uuid = r.text("uuid");
    e.sourceUrl = r.text("sourceUrl");
    e.fileName = r.text("fileName");
    e.fileSize = r.integer("fileSize");
    return e;
}

kit::Value FileElem::toJson() const {
    json::Writer w(5);
    w.put("filePath", filePath);
    w.put("uuid", uuid);
    w.put("sourceUrl", sourceUrl);
    w.put("fileName", fileName);
    w.put("fileSize", fileSize);
    return w.take();
}

LocationElem LocationElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "LocationElem");
    LocationElem e;
    e.description = r.text("description");
    e.longitude = r.number("longitude");
    e.latitude = r.number("latitude");
    return e;
}

kit::Value LocationElem::toJson() const {
    json::Writer w(3);
    w.put("description", description);
    w.put("longitude", longitude);
    w.put("latitude", latitude);
    return w.take();
}

CustomElem CustomElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "CustomElem");
    CustomElem e;
    e.data = r.text("data");
    e.extension = r.text("extension");
    e.description = r.text("description");
    return e;
}

kit::Value CustomElem::toJson() const {
    json::Writer w(3);
    w.put("data", data);
    w.put("extension", extension);
    w.put("description", description);
    return w.take();
}

NotificationElem NotificationElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "NotificationElem");
    NotificationElem e;
    e.detail = r.text("detail");
    e.defaultTips = r.text("defaultTips");
    return e;
}

kit::Value NotificationElem::toJson() const {
    json::Writer w(2);
    w.put("detail", detail);
    w.put("defaultTips", defaultTips);
    return w.take();
}

CardElem CardElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "CardElem");
    CardElem e;
    e.userID = r.text("userID");
    e.nickname = r.text("nickname");
    e.faceURL = r.text("faceURL");
    e.ex = r.text("ex");
    return e;
}

kit::Value CardElem::toJson() const {
    json::Writer w(4);
    w.put("userID", userID);
    w.put("nickname", nickname);
    w.put("faceURL", faceURL);
    w.put("ex", ex);
    return w.take();
}

FaceElem FaceElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "FaceElem");
    FaceElem e;
    e.index = r.integer("index");
    e.data = r.text("data");
    return e;
}

kit::Value FaceElem::toJson() const {
    json::Writer w(2);
    w.put("index", index);
    w.put("data", data);
    return w.take();
}

TypingElem TypingElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "TypingElem");
    TypingElem e;
    e.msgTips = r.text("msgTips");
    return e;
}

kit::Value TypingElem::toJson() const {
    json::Writer w(1);
    w.put("msgTips", msgTips);
    return w.take();
}

MessageEntity MessageEntity::fromJson(const kit::Value &json) {
    json::Reader r(json, "MessageEntity");
    MessageEntity e;
    e.type = r.text("type");
    e.offset = r.integer("offset");
    e.length = r.integer("length");
    e.url = r.text("url");
    e.ex = r.text("ex");
    return e;
}

kit::Value MessageEntity::toJson() const {
    json::Writer w(5);
    w.put("type", type);
    w.put("offset", offset);
    w.put("length", length);
    w.put("url", url);
    w.put("ex", ex);
    return w.take();
}

AdvancedTextElem AdvancedTextElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "AdvancedTextElem");
    AdvancedTextElem e;
    e.text = r.text("text");
    e.messageEntityList = r.records<MessageEntity>("messageEntityList");
    return e;
}

kit::Value AdvancedTextElem::toJson() const {
    json::Writer w(2);
    w.put("text", text);
    w.putRecords("messageEntityList", messageEntityList);
    return w.take();
}

GroupHasReadInfo GroupHasReadInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "GroupHasReadInfo");
    GroupHasReadInfo e;
    e.hasReadCount = r.integer("hasReadCount").value_or(0);
    e.unreadCount = r.integer("unreadCount").value_or(0);
    return e;
}

kit::Value GroupHasReadInfo::toJson() const {
    json::Writer w(2);
    w.put("hasReadCount", hasReadCount);
    w.put("unreadCount", unreadCount);
    return w.take();
}

UploadProgress UploadProgress::fromJson(const kit::Value &json) {
    json::Reader r(json, "UploadProgress");
    UploadProgress e;
    e.total = r.integer("total").value_or(0);
    e.save = r.integer("save").value_or(0);
    e.current = r.integer("current").value_or(0);
    e.uploadID = r.text("uploadID").value_or(std::string());
    return e;
}

kit::Value UploadProgress::toJson() const {
    json::Writer w(4);
    w.put("total", total);
    w.put("save", save);
    w.put("current", current);
    w.put("uploadID", uploadID);
    return w.take();
}

AttachedInfoElem AttachedInfoElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "AttachedInfoElem");
    AttachedInfoElem e;
    e.groupHasReadInfo = r.record<GroupHasReadInfo>("groupHasReadInfo");
    e.isPrivateChat = r.boolean("isPrivateChat");
    e.hasReadTime = r.integer("hasReadTime");
    e.burnDuration = r.integer("burnDuration");
    e.notSenderNotificationPush = r.boolean("notSenderNotificationPush");
    e.uploadProgress = r.record<UploadProgress>("uploadProgress");
    return e;
}

kit::Value AttachedInfoElem::toJson() const {
    json::Writer w(6);
    w.putRecord("groupHasReadInfo", groupHasReadInfo);
    w.put("isPrivateChat", isPrivateChat);
    w.put("hasReadTime", hasReadTime);
    w.put("burnDuration", burnDuration);
    w.put("notSenderNotificationPush", notSenderNotificationPush);
    w.putRecord("uploadProgress", uploadProgress);
    return w.take();
}

OfflinePushInfo OfflinePushInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "OfflinePushInfo");
    OfflinePushInfo e;
    e.title = r.text("title");
    e.desc = r.text("desc");
    e.ex = r.text("ex");
    e.iOSPushSound = r.text("iOSPushSound");
    e.iOSBadgeCount = r.boolean("iOSBadgeCount");
    return e;
}

kit::Value OfflinePushInfo::toJson() const {
    json::Writer w(5);
    w.put("title", title);
    w.put("desc", desc);
    w.put("ex", ex);
    w.put("iOSPushSound", iOSPushSound);
    w.put("iOSBadgeCount", iOSBadgeCount);
    return w.take();
}

} // namespace chatcore
