#include "chatcore_kit/src/models/conversation_info.h"

#include "chatcore_kit/src/models/json_read.h"
#include "chatcore_kit/src/models/json_write.h"
#include "kit/errors.h"
#include "kit/json_read.h"

namespace chatcore {

namespace {

// The IM core hands the last message either as an object or as the JSON text of one. Nothing
// about it may fail the conversation: a list reply fails whole when one entry fails.
std::optional<Message> readLatestMsg(const kit::Value *v) {
    if (!v) return std::nullopt;
    try {
        if (v->is_string()) {
            const auto parsed = kit::readJson(v->get_ref<const std::string &>());
            if (!parsed.is_object()) return std::nullopt;
            return Message::fromJson(parsed);
        }
        if (v->is_object()) return Message::fromJson(*v);
    } catch (const kit::FormatError &) {
    }
    return std::nullopt;
}

} // namespace

ConversationInfo ConversationInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "ConversationInfo");
    ConversationInfo c;
    c.conversationID = r.requiredText("conversationID");
    c.conversationType = r.integer("conversationType");
    c.userID = r.text("userID");
    c.groupID = r.text("groupID");
    c.showName = r.text("showName");
    c.faceURL = r.text("faceURL");
    c.recvMsgOpt = r.integer("recvMsgOpt");
    c.unreadCount = r.requiredInteger("unreadCount");
    c.latestMsg = readLatestMsg(r.find("latestMsg"));
    c.latestMsgSendTime = r.integer("latestMsgSendTime");
    c.draftText = r.text("draftText");
    c.draftTextTime = r.integer("draftTextTime");
    c.isPinned = r.boolean("isPinned");
    c.isPrivateChat = r.boolean("isPrivateChat");
    c.burnDuration = r.integer("burnDuration");
    c.isNotInGroup = r.boolean("isNotInGroup");
    c.groupAtType = r.integer("groupAtType");
    c.ex = r.text("ex");
    c.isMsgDestruct = r.boolean("isMsgDestruct");
    c.msgDestructTime = r.integer("msgDestructTime");
    return c;
}

kit::Value ConversationInfo::toJson() const {
    json::Writer w(20);
    w.put("conversationID", conversationID);
    w.put("conversationType", conversationType);
    w.put("userID", userID);
    w.put("groupID", groupID);
    w.put("showName", showName);
    w.put("faceURL", faceURL);
    w.put("recvMsgOpt", recvMsgOpt);
    w.put("unreadCount", unreadCount);
    w.putRecord("latestMsg", latestMsg);
    w.put("latestMsgSendTime", latestMsgSendTime);
    w.put("draftText", draftText);
    w.put("draftTextTime", draftTextTime);
    w.put("isPinned", isPinned);
    w.put("isPrivateChat", isPrivateChat);
    w.put("burnDuration", burnDuration);
    w.put("isNotInGroup", isNotInGroup);
    w.put("groupAtType", groupAtType);
    w.put("ex", ex);
    w.put("isMsgDestruct", isMsgDestruct);
    w.put("msgDestructTime", msgDestructTime);
    return w.take();
}

kit::Value ConversationReq::toJson() const {
    json::Writer w(10);
    w.put("userID", userID);
    w.put("groupID", groupID);
    w.put("recvMsgOpt", recvMsgOpt);
    w.put("isPinned", isPinned);
    w.put("isPrivateChat", isPrivateChat);
    w.put("ex", ex);
    w.put("burnDuration", burnDuration);
    w.put("isMsgDestruct", isMsgDestruct);
    w.put("msgDestructTime", msgDestructTime);
    w.put("groupAtType", groupAtType);
    return w.take();
}

} // namespace chatcore
