#include "chatcore_kit/src/models/user_info.h"

#include "chatcore_kit/src/models/json_read.h"
#include "chatcore_kit/src/models/json_write.h"

namespace chatcore {

UserInfo UserInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "UserInfo");
    UserInfo u;
    u.appMangerLevel = r.integer("appMangerLevel");
    u.userID = r.text("userID");
    u.nickname = r.text("nickname");
    u.faceURL = r.text("faceURL");
    u.ex = r.text("ex");
    u.createTime = r.integer("createTime");
    u.remark = r.text("remark");
    u.globalRecvMsgOpt = r.integer("globalRecvMsgOpt");
    return u;
}

kit::Value UserInfo::toJson() const {
    json::Writer w(8);
    w.put("appMangerLevel", appMangerLevel);
    w.put("userID", userID);
    w.put("nickname", nickname);
    w.put("faceURL", faceURL);
    w.put("ex", ex);
    w.put("createTime", createTime);
    w.put("remark", remark);
    w.put("globalRecvMsgOpt", globalRecvMsgOpt);
    return w.take();
}

PublicUserInfo PublicUserInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "PublicUserInfo");
    PublicUserInfo u;
    u.userID = r.text("userID");
    u.nickname = r.text("nickname");
    u.faceURL = r.text("faceURL");
    u.appManagerLevel = r.integer("appManagerLevel");
    u.ex = r.text("ex");
    return u;
}

kit::Value PublicUserInfo::toJson() const {
    json::Writer w(5);
    w.put("userID", userID);
    w.put("nickname", nickname);
    w.put("faceURL", faceURL);
    w.put("appMangerLevel", appManagerLevel);
    w.put("ex", ex);
    return w.take();
}

UserStatusInfo UserStatusInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "UserStatusInfo");
    UserStatusInfo s;
    s.userID = r.text("userID");
    s.status = r.integer("status");
    if (auto ids = r.integers("platformIDs")) s.platformIDs = std::move(*ids);
    return s;
}

kit::Value UserStatusInfo::toJson() const {
    json::Writer w(3);
    w.put("userID", userID);
    w.put("status", status);
    w.put("platformIDs", platformIDs);
    return w.take();
}

} // namespace chatcore
