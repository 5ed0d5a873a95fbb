#include "chatcore_kit/src/models/group_info.h"

#include "chatcore_kit/src/models/json_read.h"
#include "chatcore_kit/src/models/json_write.h"

namespace chatcore {

GroupInfo GroupInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "GroupInfo");
    GroupInfo g;
    g.groupID = r.requiredText("groupID");
    g.groupName = r.text("groupName");
    g.notification = r.text("notification");
    g.introduction = r.text("introduction");
    g.faceURL = r.text("faceURL");
    g.ownerUserID = r.text("ownerUserID");
    g.createTime = r.integer("createTime");
    g.memberCount = r.integer("memberCount");
    g.status = r.integer("status");
    g.creatorUserID = r.text("creatorUserID");
    g.groupType = r.integer("groupType");
    g.ex = r.text("ex");
    g.needVerification = r.integer("needVerification");
    g.lookMemberInfo = r.integer("lookMemberInfo");
    g.applyMemberFriend = r.integer("applyMemberFriend");
    g.notificationUpdateTime = r.integer("notificationUpdateTime");
    g.notificationUserID = r.text("notificationUserID");
    return g;
}

kit::Value GroupInfo::toJson() const {
    json::Writer w(17);
    w.put("groupID", groupID);
    w.put("groupName", groupName);
    w.put("notification", notification);
    w.put("introduction", introduction);
    w.put("faceURL", faceURL);
    w.put("ownerUserID", ownerUserID);
    w.put("createTime", createTime);
    w.put("memberCount", memberCount);
    w.put("status", status);
    w.put("creatorUserID", creatorUserID);
    w.put("groupType", groupType);
    w.put("ex", ex);
    w.put("needVerification", needVerification);
    w.put("lookMemberInfo", lookMemberInfo);
    w.put("applyMemberFriend", applyMemberFriend);
    w.put("notificationUpdateTime", notificationUpdateTime);
    w.put("notificationUserID", notificationUserID);
    return w.take();
}

GroupMembersInfo GroupMembersInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "GroupMembersInfo");
    GroupMembersInfo m;
    m.groupID = r.text("groupID");
    m.userID = r.text("userID");
    m.nickname = r.text("nickname");
    m.faceURL = r.text("faceURL");
    m.roleLevel = r.integer("roleLevel");
    m.joinTime = r.integer("joinTime");
    m.joinSource = r.integer("joinSource");
    m.operatorUserID = r.text("operatorUserID");
    m.ex = r.text("ex");
    m.muteEndTime = r.integer("muteEndTime");
    m.appManagerLevel = r.integer("appManagerLevel");
    m.inviterUserID = r.text("inviterUserID");
    return m;
}

kit::Value GroupMembersInfo::toJson() const {
    json::Writer w(12);
    w.put("groupID", groupID);
    w.put("userID", userID);
    w.put("roleLevel", roleLevel);
    w.put("joinTime", joinTime);
    w.put("nickname", nickname);
    w.put("faceURL", faceURL);
    w.put("ex", ex);
    w.put("joinSource", joinSource);
    w.put("operatorUserID", operatorUserID);
    w.put("muteEndTime", muteEndTime);
    w.put("appManagerLevel", appManagerLevel);
    w.put("inviterUserID", inviterUserID);
    return w.take();
}

GroupApplicationInfo GroupApplicationInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "GroupApplicationInfo");
    GroupApplicationInfo a;
    a.groupID = r.text("groupID");
    a.groupName = r.text("groupName");
    a.notification = r.text("notification");
    a.introduction = r.text("introduction");
    a.groupFaceURL = r.text("groupFaceURL");
    a.createTime = r.integer("createTime");
    a.status = r.integer("status");
    a.creatorUserID = r.text("creatorUserID");
    a.groupType = r.integer("groupType");
    a.ownerUserID = r.text("ownerUserID");
    a.memberCount = r.integer("memberCount");
    a.userID = r.text("userID");
    a.nickname = r.text("nickname");
    a.userFaceURL = r.text("userFaceURL");
    a.gender = r.integer("gender");
    a.handleResult = r.integer("handleResult");
    a.reqMsg = r.text("reqMsg");
    a.handledMsg = r.text("handledMsg");
    a.reqTime = r.integer("reqTime");
    a.handleUserID = r.text("handleUserID");
    a.handledTime = r.integer("handledTime");
    a.ex = r.text("ex");
    a.joinSource = r.integer("joinSource");
    a.inviterUserID = r.text("inviterUserID");
    return a;
}

kit::Value GroupApplicationInfo::toJson() const {
    json::Writer w(24);
    w.put("groupID", groupID);
    w.put("groupName", groupName);
    w.put("notification", notification);
    w.put("introduction", introduction);
    w.put("groupFaceURL", groupFaceURL);
    w.put("createTime", createTime);
    w.put("status", status);
    w.put("creatorUserID", creatorUserID);
    w.put("groupType", groupType);
    w.put("ownerUserID", ownerUserID);
    w.put("memberCount", memberCount);
    w.put("userID", userID);
    w.put("nickname", nickname);
    w.put("userFaceURL", userFaceURL);
    w.put("gender", gender);
    w.put("handleResult", handleResult);
    w.put("reqMsg", reqMsg);
    w.put("handledMsg", handledMsg);
    w.put("reqTime", reqTime);
    w.put("handleUserID", handleUserID);
    w.put("handledTime", handledTime);
    w.put("ex", ex);
    w.put("inviterUserID", inviterUserID);
    w.put("joinSource", joinSource);
    return w.take();
}

} // namespace chatcore
