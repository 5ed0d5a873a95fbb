#include "chatcore_kit/src/models/message.h"

#include "chatcore_kit/src/models/json_read.h"
#include "chatcore_kit/src/models/json_write.h"
#include "kit/errors.h"

namespace chatcore {

namespace {

// Depth of the messages being read on this thread, the outermost counting 1.
thread_local int readingDepth = 0;

class NestingGuard {
public:
    NestingGuard() {
        if (readingDepth >= Message::maxNesting)
            throw json::TooDeepError("Message: nested deeper than " +
                                     std::to_string(Message::maxNesting) + " messages");
        ++readingDepth;
    }
    ~NestingGuard() { --readingDepth; }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
};

} // namespace

namespace {

void clearLocalPaths(Message &m) {
    if (m.pictureElem) m.pictureElem->sourcePath.reset();
    if (m.soundElem) m.soundElem->soundPath.reset();
    if (m.videoElem) {
        m.videoElem->videoPath.reset();
        m.videoElem->snapshotPath.reset();
    }
    if (m.fileElem) m.fileElem->filePath.reset();
    if (m.quoteElem && m.quoteElem->quoteMessage) clearLocalPaths(*m.quoteElem->quoteMessage);
    if (m.mergeElem && m.mergeElem->multiMessage)
        for (Message &inner : *m.mergeElem->multiMessage)
            clearLocalPaths(inner);
}

} // namespace

Message Message::withoutLocalPaths() const {
    Message copy = *this;
    clearLocalPaths(copy);
    return copy;
}

AtUserInfo AtUserInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "AtUserInfo");
    AtUserInfo e;
    e.atUserID = r.text("atUserID");
    e.groupNickname = r.text("groupNickname");
    return e;
}

kit::Value AtUserInfo::toJson() const {
    json::Writer w(2);
    w.put("atUserID", atUserID);
    w.put("groupNickname", groupNickname);
    return w.take();
}

AtTextElem AtTextElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "AtTextElem");
    AtTextElem e;
    e.text = r.text("text");
    e.atUserList = r.textFormsIfArray("atUserList");
    e.isAtSelf = r.boolean("isAtSelf");
    e.atUsersInfo = r.recordsIfArray<AtUserInfo>("atUsersInfo");
    if (auto quoted = r.record<Message>("quoteMessage")) e.quoteMessage = std::move(*quoted);
    return e;
}

kit::Value AtTextElem::toJson() const {
    json::Writer w(5);
    w.put("text", text);
    w.put("atUserList", atUserList);
    w.put("isAtSelf", isAtSelf);
    w.putRecords("atUsersInfo", atUsersInfo);
    w.putRecord("quoteMessage", quoteMessage);
    return w.take();
}

QuoteElem QuoteElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "QuoteElem");
    QuoteElem e;
    e.text = r.text("text");
    if (auto quoted = r.recordIfObject<Message>("quoteMessage"))
        e.quoteMessage = std::move(*quoted);
    return e;
}

kit::Value QuoteElem::toJson() const {
    json::Writer w(2);
    w.put("text", text);
    w.putRecord("quoteMessage", quoteMessage);
    return w.take();
}

MergeElem MergeElem::fromJson(const kit::Value &json) {
    json::Reader r(json, "MergeElem");
    MergeElem e;
    e.title = r.text("title");
    e.abstractList = r.textsIfArray("abstractList");
    e.multiMessage = r.lenientRecordsIfArray<Message>("multiMessage");
    return e;
}

kit::Value MergeElem::toJson() const {
    json::Writer w(3);
    w.put("title", title);
    w.put("abstractList", abstractList);
    w.putRecords("multiMessage", multiMessage);
    return w.take();
}

// Read in the order of writing: objects that came from `toJson` are then found key after key.
Message Message::fromJson(const kit::Value &json) {
    NestingGuard nesting;
    json::Reader r(json, "Message");
    Message m;
    m.clientMsgID = r.text("clientMsgID");
    m.serverMsgID = r.text("serverMsgID");
    m.createTime = r.integer("createTime");
    m.sendTime = r.integer("sendTime");
    m.sendID = r.text("sendID");
    m.recvID = r.text("recvID");
    m.msgFrom = r.integer("msgFrom");
    m.contentType = r.integer("contentType");
    m.senderPlatformID = r.integer("senderPlatformID");
    m.senderNickname = r.text("senderNickname");
    m.senderFaceUrl = r.text("senderFaceUrl");
    m.groupID = r.text("groupID");
    m.localEx = r.text("localEx");
    m.seq = r.integer("seq");
    m.isRead = r.boolean("isRead");
    m.hasReadTime = r.integer("hasReadTime");
    m.status = r.integer("status");
    m.offlinePush = r.record<OfflinePushInfo>("offlinePush");
    m.attachedInfo = r.text("attachedInfo");
    m.ex = r.text("ex");
    if (auto exMap = r.object("exMap")) m.exMap = std::move(*exMap);
    m.sessionType = r.integer("sessionType");
    m.pictureElem = r.record<PictureElem>("pictureElem");
    m.soundElem = r.record<SoundElem>("soundElem");
    m.videoElem = r.record<VideoElem>("videoElem");
    m.fileElem = r.record<FileElem>("fileElem");
    m.atTextElem = r.record<AtTextElem>("atTextElem");
    m.locationElem = r.record<LocationElem>("locationElem");
    m.customElem = r.record<CustomElem>("customElem");
    m.quoteElem = r.record<QuoteElem>("quoteElem");
    m.mergeElem = r.record<MergeElem>("mergeElem");
    m.notificationElem = r.record<NotificationElem>("notificationElem");
    m.faceElem = r.record<FaceElem>("faceElem");
    m.attachedInfoElem = r.record<AttachedInfoElem>("attachedInfoElem");
    if (!m.hasReadTime && m.attachedInfoElem) m.hasReadTime = m.attachedInfoElem->hasReadTime;
    m.isExternalExtensions = r.boolean("isExternalExtensions");
    m.isReact = r.boolean("isReact");
    m.textElem = r.record<TextElem>("textElem");
    m.cardElem = r.record<CardElem>("cardElem");
    m.advancedTextElem = r.record<AdvancedTextElem>("advancedTextElem");
    m.typingElem = r.record<TypingElem>("typingElem");
    return m;
}

kit::Value Message::toJson() const {
    json::Writer w(40);
    w.put("clientMsgID", clientMsgID);
    w.put("serverMsgID", serverMsgID);
    w.put("createTime", createTime);
    w.put("sendTime", sendTime);
    w.put("sendID", sendID);
    w.put("recvID", recvID);
    w.put("msgFrom", msgFrom);
    w.put("contentType", contentType);
    w.put("senderPlatformID", senderPlatformID);
    w.put("senderNickname", senderNickname);
    w.put("senderFaceUrl", senderFaceUrl);
    w.put("groupID", groupID);
    w.put("localEx", localEx);
    w.put("seq", seq);
    w.put("isRead", isRead);
    w.put("hasReadTime", hasReadTime);
    w.put("status", status);
    w.putRecord("offlinePush", offlinePush);
    w.put("attachedInfo", attachedInfo);
    w.put("ex", ex);
    w.put("exMap", exMap);
    w.put("sessionType", sessionType);
    w.putRecord("pictureElem", pictureElem);
    w.putRecord("soundElem", soundElem);
    w.putRecord("videoElem", videoElem);
    w.putRecord("fileElem", fileElem);
    w.putRecord("atTextElem", atTextElem);
    w.putRecord("locationElem", locationElem);
    w.putRecord("customElem", customElem);
    w.putRecord("quoteElem", quoteElem);
    w.putRecord("mergeElem", mergeElem);
    w.putRecord("notificationElem", notificationElem);
    w.putRecord("faceElem", faceElem);
    w.putRecord("attachedInfoElem", attachedInfoElem);
    w.put("isExternalExtensions", isExternalExtensions);
    w.put("isReact", isReact);
    w.putRecord("textElem", textElem);
    w.putRecord("cardElem", cardElem);
    w.putRecord("advancedTextElem", advancedTextElem);
    w.putRecord("typingElem", typingElem);
    return w.take();
}

} // namespace chatcore
