#include "chatcore_kit/src/models/friend_info.h"

#include "chatcore_kit/src/models/json_read.h"
#include "chatcore_kit/src/models/json_write.h"

namespace chatcore {

FriendInfo FriendInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "FriendInfo");
    FriendInfo f;
    f.ownerUserID = r.text("ownerUserID");
    f.userID = r.text("userID");
    f.nickname = r.text("nickname");
    f.faceURL = r.text("faceURL");
    f.friendUserID = r.text("friendUserID");
    f.remark = r.text("remark");
    f.ex = r.text("ex");
    f.createTime = r.integer("createTime");
    f.addSource = r.integer("addSource");
    f.operatorUserID = r.text("operatorUserID");
    return f;
}

kit::Value FriendInfo::toJson() const {
    json::Writer w(10);
    w.put("ownerUserID", ownerUserID);
    w.put("userID", userID);
    w.put("remark", remark);
    w.put("createTime", createTime);
    w.put("addSource", addSource);
    w.put("operatorUserID", operatorUserID);
    w.put("nickname", nickname);
    w.put("faceURL", faceURL);
    w.put("friendUserID", friendUserID);
    w.put("ex", ex);
    return w.take();
}

BlacklistInfo BlacklistInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "BlacklistInfo");
    BlacklistInfo b;
    b.userID = r.text("userID");
    b.nickname = r.text("nickname");
    b.ownerUserID = r.text("ownerUserID");
    b.blockUserID = r.text("blockUserID");
    b.faceURL = r.text("faceURL");
    b.gender = r.integer("gender");
    b.createTime = r.integer("createTime");
    b.addSource = r.integer("addSource");
    b.operatorUserID = r.text("operatorUserID");
    b.ex = r.text("ex");
    return b;
}

kit::Value BlacklistInfo::toJson() const {
    json::Writer w(10);
    w.put("ownerUserID", ownerUserID);
    w.put("blockUserID", blockUserID);
    w.put("userID", userID);
    w.put("nickname", nickname);
    w.put("faceURL", faceURL);
    w.put("gender", gender);
    w.put("createTime", createTime);
    w.put("addSource", addSource);
    w.put("operatorUserID", operatorUserID);
    w.put("ex", ex);
    return w.take();
}

FriendApplicationInfo FriendApplicationInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "FriendApplicationInfo");
    FriendApplicationInfo a;
    a.fromUserID = r.text("fromUserID");
    a.fromNickname = r.text("fromNickname");
    a.fromFaceURL = r.text("fromFaceURL");
    a.toUserID = r.text("toUserID");
    a.toNickname = r.text("toNickname");
    a.toFaceURL = r.text("toFaceURL");
    a.handleResult = r.integer("handleResult");
    a.reqMsg = r.text("reqMsg");
    a.createTime = r.integer("createTime");
    a.handlerUserID = r.text("handlerUserID");
    a.handleMsg = r.text("handleMsg");
    a.handleTime = r.integer("handleTime");
    a.ex = r.text("ex");
    return a;
}

kit::Value FriendApplicationInfo::toJson() const {
    json::Writer w(13);
    w.put("fromUserID", fromUserID);
    w.put("fromNickname", fromNickname);
    w.put("fromFaceURL", fromFaceURL);
    w.put("toUserID", toUserID);
    w.put("toNickname", toNickname);
    w.put("toFaceURL", toFaceURL);
    w.put("handleResult", handleResult);
    w.put("reqMsg", reqMsg);
    w.put("createTime", createTime);
    w.put("handlerUserID", handlerUserID);
    w.put("handleMsg", handleMsg);
    w.put("handleTime", handleTime);
    w.put("ex", ex);
    return w.take();
}

} // namespace chatcore
