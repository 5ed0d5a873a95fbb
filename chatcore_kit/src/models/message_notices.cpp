#include "chatcore_kit/src/models/message_notices.h"

#include "chatcore_kit/src/models/json_read.h"
#include "chatcore_kit/src/models/json_write.h"

namespace chatcore {

ReadReceiptInfo ReadReceiptInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "ReadReceiptInfo");
    ReadReceiptInfo e;
    e.userID = r.text("uid");
    if (!e.userID) e.userID = r.text("userID");
    e.msgIDList = r.textFormsIfArray("msgIDList");
    e.readTime = r.integer("readTime");
    e.msgFrom = r.integer("msgFrom");
    e.contentType = r.integer("contentType");
    e.sessionType = r.integer("sessionType");
    // The receipt's group is checked for its kind but not kept: receipts are one-to-one.
    r.text("groupID");
    return e;
}

kit::Value ReadReceiptInfo::toJson() const {
    json::Writer w(6);
    w.put("userID", userID);
    w.put("msgIDList", msgIDList);
    w.put("readTime", readTime);
    w.put("msgFrom", msgFrom);
    w.put("contentType", contentType);
    w.put("sessionType", sessionType);
    return w.take();
}

RevokedInfo RevokedInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "RevokedInfo");
    RevokedInfo e;
    e.revokerID = r.text("revokerID");
    e.revokerRole = r.integer("revokerRole");
    e.revokerNickname = r.text("revokerNickname");
    e.clientMsgID = r.text("clientMsgID");
    e.revokeTime = r.integer("revokeTime");
    e.sourceMessageSendTime = r.integer("sourceMessageSendTime");
    e.sourceMessageSendID = r.text("sourceMessageSendID");
    e.sourceMessageSenderNickname = r.text("sourceMessageSenderNickname");
    e.sessionType = r.integer("sessionType");
    return e;
}

kit::Value RevokedInfo::toJson() const {
    json::Writer w(9);
    w.put("revokerID", revokerID);
    w.put("revokerRole", revokerRole);
    w.put("revokerNickname", revokerNickname);
    w.put("clientMsgID", clientMsgID);
    w.put("revokeTime", revokeTime);
    w.put("sourceMessageSendTime", sourceMessageSendTime);
    w.put("sourceMessageSendID", sourceMessageSendID);
    w.put("sourceMessageSenderNickname", sourceMessageSenderNickname);
    w.put("sessionType", sessionType);
    return w.take();
}

} // namespace chatcore
