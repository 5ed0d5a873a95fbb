/*
 * Implements groups on top of the message store: creating, changing, inviting, leaving,
 * dismissing, and reading groups and their members. A changing call checks the caller's rights
 * first, then works in one transaction that edits the rows, records a notice as an ordinary
 * message of the group's conversation and collects pushes for the caller to send. Records and
 * recipients are read from the database at the moment they are needed, so the order of edits,
 * notice and pushes decides who is told and which member count they see.
 */
#include "localstack/common/gateway_protocol.h"
#include "localstack/server/credentials.h"
#include "localstack/server/im_rows.h"

namespace localstack {

using namespace imcodes;

namespace {

// Compared with the size of a std::string, so the limit counts bytes of UTF-8, not characters: 21
// characters of three bytes fit, 22 do not.
constexpr int kMaxGroupName = 64;
constexpr int kMaxNotice = 4000;
// A dismissed group keeps its row with this status; joinedGroups lists groups with status 0.
constexpr std::int64_t kGroupDismissed = 2;

// The content types under which notices are stored and sent. They are kept in the message rows, so
// changing a value would leave older notices with the former one.
constexpr std::int64_t kNoticeCreated = 1501;
constexpr std::int64_t kNoticeQuit = 1504;
constexpr std::int64_t kNoticeInvited = 1509;
constexpr std::int64_t kNoticeDismissed = 1511;
constexpr std::int64_t kNoticeBoard = 1519;
constexpr std::int64_t kNoticeName = 1520;

} // namespace

// Gives 0 both for a user outside the group and for a group that does not exist. Callers read 0 as
// "no member", so no stored role may have that value.
std::int64_t ImStore::roleOf(const QString &groupID, const QString &userID) {
    const QVariant v = _db.scalar(QStringLiteral("SELECT role_level FROM group_members WHERE "
                                                 "group_id = ? AND user_id = ?"),
                                  {groupID, userID});
    return v.isValid() ? v.toLongLong() : 0;
}

// An unknown group is refused just like one the caller is not in. A dismissed group is refused as
// well, since its member rows are gone.
void ImStore::requireMember(const QString &self, const QString &groupID) {
    if (roleOf(groupID, self) == 0) throw ImError(kNoPermission, "not a member of the group");
}

// Makes no check of membership or status; callers that serve a user have to check first.
// dismissGroup depends on this, as it still needs the record once the group is closed and empty.
Json ImStore::groupRecord(const QString &groupID) {
    QSqlQuery q = _db.exec(QStringLiteral("SELECT name, notification, introduction, face_url, "
                                          "owner_id, created_at, status, creator_id, "
                                          "notification_time, notification_user FROM groups_ "
                                          "WHERE group_id = ?"),
                           {groupID});
    if (!q.next()) throw ImError(kNotFound, "no such group");
    // Counted afresh on each call, so a record built before an insert or delete of members differs
    // from one built after it.
    const qlonglong members =
        _db.scalar(QStringLiteral("SELECT COUNT(*) FROM group_members WHERE group_id = ?"),
                   {groupID})
            .toLongLong();
    return Json{{"groupID", std_(groupID)},
                {"groupName", std_(q.value(0).toString())},
                {"notification", std_(q.value(1).toString())},
                {"introduction", std_(q.value(2).toString())},
                {"faceURL", std_(q.value(3).toString())},
                {"ownerUserID", std_(q.value(4).toString())},
                {"createTime", q.value(5).toLongLong()},
                {"memberCount", members},
                {"status", q.value(6).toLongLong()},
                {"creatorUserID", std_(q.value(7).toString())},
                {"groupType", 2},
                {"ex", ""},
                {"needVerification", 0},
                {"lookMemberInfo", 0},
                {"applyMemberFriend", 0},
                {"notificationUpdateTime", q.value(8).toLongLong()},
                {"notificationUserID", std_(q.value(9).toString())}};
}

// Reads columns by their position in kMemberSelect, so the two must change together. The query has
// to stand on a row. The inviter in column 6 fills both operatorUserID and inviterUserID.
Json ImStore::memberRecord(const QSqlQuery &q) {
    return Json{{"groupID", std_(q.value(0).toString())},
                {"userID", std_(q.value(1).toString())},
                {"nickname", std_(q.value(2).toString())},
                {"faceURL", std_(q.value(3).toString())},
                {"roleLevel", q.value(4).toLongLong()},
                {"joinTime", q.value(5).toLongLong()},
                {"joinSource", 2},
                {"operatorUserID", std_(q.value(6).toString())},
                {"ex", ""},
                {"muteEndTime", 0},
                {"appManagerLevel", 0},
                {"inviterUserID", std_(q.value(6).toString())}};
}

namespace {
// The inner join leaves out members without a row in users. The trailing space lets callers append
// their WHERE clause directly.
const char kMemberSelect[] =
    "SELECT m.group_id, m.user_id, u.nickname, u.face_url, m.role_level, m.join_time, "
    "m.inviter_id FROM group_members m JOIN users u ON u.user_id = m.user_id ";
}

// Lists the oldest group first. groupRecord runs further queries for each row while this one is
// still being read.
Json ImStore::joinedGroups(const QString &self) {
    QSqlQuery q = _db.exec(QStringLiteral("SELECT g.group_id FROM groups_ g JOIN group_members m "
                                          "ON m.group_id = g.group_id WHERE m.user_id = ? AND "
                                          "g.status = 0 ORDER BY g.created_at"),
                           {self});
    Json out = Json::array();
    while (q.next())
        out.push_back(groupRecord(q.value(0).toString()));
    return out;
}

// Groups the caller is not in are left out without an error, so the result can be shorter than
// `ids`; its order follows `ids`.
Json ImStore::groupsInfo(const QString &self, const QStringList &ids) {
    Json out = Json::array();
    for (const auto &id : ids)
        if (roleOf(id, self) != 0) out.push_back(groupRecord(id));
    return out;
}

Json ImStore::groupMembers(const QString &self, const QString &groupID, std::int64_t offset,
                           std::int64_t count) {
    requireMember(self, groupID);
    // Sorting by user_id last gives members with equal role and join time a fixed order. Such ties
    // are common, as createGroup gives all first members the same time, and without it pages could
    // repeat or miss someone. A count of 5000 with offset -3 reads 1000 rows from 0, and a count
    // of 0 reads one row.
    QSqlQuery q = _db.exec(QString::fromLatin1(kMemberSelect) +
                               QStringLiteral("WHERE m.group_id = ? ORDER BY m.role_level DESC, "
                                              "m.join_time, m.user_id LIMIT ? OFFSET ?"),
                           {groupID, qlonglong(std::clamp<std::int64_t>(count, 1, 1000)),
                            qlonglong(std::max<std::int64_t>(offset, 0))});
    Json out = Json::array();
    while (q.next())
        out.push_back(memberRecord(q));
    return out;
}

Json ImStore::groupMembersInfo(const QString &self, const QString &groupID,
                               const QStringList &userIDs) {
    requireMember(self, groupID);
    Json out = Json::array();
    // Reads the whole group and filters here, so the result has the order of the member list
    // rather than that of userIDs. An ID named twice gives one record, and an ID outside the group
    // gives none.
    QSqlQuery q = _db.exec(QString::fromLatin1(kMemberSelect) +
                               QStringLiteral("WHERE m.group_id = ? ORDER BY m.role_level DESC, "
                                              "m.join_time, m.user_id"),
                           {groupID});
    while (q.next())
        if (userIDs.contains(q.value(1).toString())) out.push_back(memberRecord(q));
    return out;
}

// Stores one message from `self` and appends the pushes that announce it. Recipients are the
// participants at the time of the call, so callers have to add new members before it and remove
// leaving ones after it. It opens no transaction of its own; the callers here run it inside
// theirs.
Json ImStore::notice(const QString &groupID, const QString &self, std::int64_t contentType,
                     const Json &detail, std::vector<Push> &pushes) {
    const QString conversationID = QString::fromLatin1(kGroupPrefix) + groupID;
    const QString clientMsgID = QStringLiteral("n_") + randomText(20);
    const std::int64_t now = _now();
    QSqlQuery who =
        _db.exec(QStringLiteral("SELECT nickname, face_url FROM users WHERE user_id = ?"), {self});
    who.next();
    // The detail is dumped to text first, so clients find a JSON string inside the JSON body and
    // have to parse it a second time. Nickname and face are copied into the stored body as they
    // are now.
    const Json body = {{"clientMsgID", std_(clientMsgID)},
                       {"createTime", now},
                       {"contentType", contentType},
                       {"senderNickname", std_(who.value(0).toString())},
                       {"senderFaceUrl", std_(who.value(1).toString())},
                       {"senderPlatformID", 3},
                       {"msgFrom", 200},
                       {"notificationElem", {{"detail", detail.dump()}, {"defaultTips", ""}}}};
    _db.exec(QStringLiteral("INSERT INTO messages (conversation_id, client_msg_id, "
                            "server_msg_id, send_id, group_id, session_type, content_type, "
                            "send_time, body) VALUES (?, ?, ?, ?, ?, 3, ?, ?, ?)"),
             {conversationID, clientMsgID, randomText(24), self, groupID, qlonglong(contentType),
              qlonglong(now), qs(body.dump())});
    // Dereferenced without a check because the row was inserted just above under the same two
    // keys.
    const Row stored = *findMessage(conversationID, clientMsgID);
    const QStringList users = participants(conversationID);
    for (const auto &u : users) {
        // Done for the sender too. The sender is left out of the message push alone, getting the
        // message as the return value, but is still among the users given to pushConversation.
        ensureState(u, conversationID);
        if (u != self)
            pushes.push_back(
                {u, Json{{"push", gateway::kPushMessage}, {"message", messageRecord(u, stored)}}});
    }
    pushConversation(users, conversationID, pushes);
    return messageRecord(self, stored);
}

// Builds the record once, so all recipients see the same state. The users are passed in rather
// than looked up, which lets callers notify people who are no longer members. Call it after the
// edits it should show.
std::vector<Push> ImStore::groupPush(const QStringList &users, const char *kind,
                                     const QString &groupID) {
    std::vector<Push> out;
    const Json group = groupRecord(groupID);
    for (const auto &u : users)
        out.push_back({u, Json{{"push", gateway::kPushGroup}, {"kind", kind}, {"group", group}}});
    return out;
}

namespace {
Json memberOf(Database &db, const QString &groupID, const QString &userID) {
    QSqlQuery q = db.exec(QString::fromLatin1(kMemberSelect) +
                              QStringLiteral("WHERE m.group_id = ? AND m.user_id = ?"),
                          {groupID, userID});
    // Falls back to the bare ID when there is no joined row, so a notice can still name the user.
    if (!q.next()) return Json{{"userID", std_(userID)}};
    return Json{{"userID", std_(userID)},
                {"nickname", std_(q.value(2).toString())},
                {"roleLevel", q.value(4).toLongLong()}};
}
} // namespace

Json ImStore::createGroup(const QString &self, const Json &info, const QStringList &members,
                          std::vector<Push> &pushes) {
    const std::string name = info.value("groupName", std::string());
    if (name.empty() || name.size() > kMaxGroupName) throw ImError(kArgs, "group name length");
    // The creator comes first and repeats are skipped: A creating a group with {B, A, B} gives {A,
    // B}. One unknown user refuses the whole call before anything is written.
    QStringList all = {self};
    for (const auto &m : members) {
        if (all.contains(m)) continue;
        if (!userExists(m)) throw ImError(kNotFound, "no such member");
        all << m;
    }
    return _db.transact([&] {
        const QString gid = QStringLiteral("g") + randomText(10);
        // One timestamp serves the group and all its first members.
        const std::int64_t now = _now();
        _db.exec(QStringLiteral("INSERT INTO groups_ (group_id, name, notification, "
                                "introduction, face_url, owner_id, creator_id, created_at) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {gid, qs(name), qs(info.value("notification", std::string())),
                  qs(info.value("introduction", std::string())),
                  qs(info.value("faceURL", std::string())), self, self, qlonglong(now)});
        // Members go in before the notice, which finds its recipients through the conversation's
        // participants, and before groupRecord, whose count would otherwise be 0. The creator has
        // no inviter.
        for (const auto &m : all)
            _db.exec(QStringLiteral("INSERT INTO group_members (group_id, user_id, role_level, "
                                    "join_time, inviter_id) VALUES (?, ?, ?, ?, ?)"),
                     {gid, m, qlonglong(m == self ? kRoleOwner : kRoleMember), qlonglong(now),
                      m == self ? QString() : self});
        Json memberList = Json::array();
        for (const auto &m : all)
            memberList.push_back(memberOf(_db, gid, m));
        notice(gid, self, kNoticeCreated,
               Json{{"group", groupRecord(gid)},
                    {"opUser", memberOf(_db, gid, self)},
                    {"memberList", std::move(memberList)}},
               pushes);
        // Queued behind the notice, and sent to the creator as well as to the invited members.
        for (auto &p : groupPush(all, "added", gid))
            pushes.push_back(std::move(p));
        return groupRecord(gid);
    });
}

// A field that textAt does not find keeps its value. What is announced depends on comparing the
// records before and after, not on which fields were sent.
std::vector<Push> ImStore::setGroupInfo(const QString &self, const Json &info) {
    const QString gid = qs(info.value("groupID", std::string()));
    requireMember(self, gid);
    // Relies on the role values rising from member through admin to owner.
    if (roleOf(gid, self) < kRoleAdmin) throw ImError(kNoPermission, "owner or admin only");
    return _db.transact([&] {
        std::vector<Push> pushes;
        const Json before = groupRecord(gid);
        if (auto name = textAt(info, "groupName")) {
            if (name->empty() || name->size() > kMaxGroupName)
                throw ImError(kArgs, "group name length");
            _db.exec(QStringLiteral("UPDATE groups_ SET name = ? WHERE group_id = ?"),
                     {qs(*name), gid});
        }
        if (auto text = textAt(info, "notification")) {
            // This can throw after the name was already updated, which is why the checks and
            // updates share one transaction. An empty text is accepted and clears the notice.
            if (text->size() > kMaxNotice) throw ImError(kArgs, "notice too long");
            // Time and user are renewed even when the text stays the same, although no notice
            // follows then.
            _db.exec(QStringLiteral("UPDATE groups_ SET notification = ?, notification_time = "
                                    "?, notification_user = ? WHERE group_id = ?"),
                     {qs(*text), qlonglong(_now()), self, gid});
        }
        if (auto text = textAt(info, "introduction"))
            _db.exec(QStringLiteral("UPDATE groups_ SET introduction = ? WHERE group_id = ?"),
                     {qs(*text), gid});
        if (auto text = textAt(info, "faceURL"))
            _db.exec(QStringLiteral("UPDATE groups_ SET face_url = ? WHERE group_id = ?"),
                     {qs(*text), gid});
        const Json after = groupRecord(gid);
        const Json op = memberOf(_db, gid, self);
        // Sending the current name again adds no message to the conversation. When name and
        // notification both change there are two notices, the name first; a new introduction or
        // face gives just the "changed" push below.
        if (after["groupName"] != before["groupName"])
            notice(gid, self, kNoticeName, Json{{"group", after}, {"opUser", op}}, pushes);
        if (after["notification"] != before["notification"])
            notice(gid, self, kNoticeBoard, Json{{"group", after}, {"opUser", op}}, pushes);
        for (auto &p :
             groupPush(participants(QString::fromLatin1(kGroupPrefix) + gid), "changed", gid))
            pushes.push_back(std::move(p));
        return pushes;
    });
}

// Any member may invite, whatever the role. With A and B in the group, A inviting {B, C, C} adds C
// once: C is pushed "added", A and B "changed".
std::vector<Push> ImStore::invite(const QString &self, const QString &groupID,
                                  const QStringList &ids) {
    requireMember(self, groupID);
    QStringList fresh;
    for (const auto &id : ids) {
        if (!userExists(id)) throw ImError(kNotFound, "no such user");
        if (roleOf(groupID, id) == 0 && !fresh.contains(id)) fresh << id;
    }
    return _db.transact([&] {
        std::vector<Push> pushes;
        // Nobody new means no notice and no pushes, rather than an error.
        if (fresh.isEmpty()) return pushes;
        // Taken before the inserts, so that newcomers do not get "changed" on top of "added".
        const QStringList before = participants(QString::fromLatin1(kGroupPrefix) + groupID);
        for (const auto &id : fresh)
            _db.exec(QStringLiteral("INSERT INTO group_members (group_id, user_id, role_level, "
                                    "join_time, inviter_id) VALUES (?, ?, ?, ?, ?)"),
                     {groupID, id, qlonglong(kRoleMember), qlonglong(_now()), self});
        Json invited = Json::array();
        for (const auto &id : fresh)
            invited.push_back(memberOf(_db, groupID, id));
        // Comes after the inserts, so the newcomers receive it too and the group record already
        // counts them.
        notice(groupID, self, kNoticeInvited,
               Json{{"group", groupRecord(groupID)},
                    {"opUser", memberOf(_db, groupID, self)},
                    {"invitedUserList", std::move(invited)}},
               pushes);
        for (auto &p : groupPush(fresh, "added", groupID))
            pushes.push_back(std::move(p));
        for (auto &p : groupPush(before, "changed", groupID))
            pushes.push_back(std::move(p));
        return pushes;
    });
}

std::vector<Push> ImStore::quitGroup(const QString &self, const QString &groupID) {
    requireMember(self, groupID);
    // Keeps a group from being left without its owner.
    if (roleOf(groupID, self) == kRoleOwner)
        throw ImError(kNoPermission, "the owner dismisses the group instead");
    return _db.transact([&] {
        std::vector<Push> pushes;
        // Written while the caller is still a member, so that memberOf finds the nickname and
        // role. In a group of three this record still counts 3 members, while the pushes after the
        // delete count 2.
        notice(groupID, self, kNoticeQuit,
               Json{{"group", groupRecord(groupID)}, {"quitUser", memberOf(_db, groupID, self)}},
               pushes);
        _db.exec(QStringLiteral("DELETE FROM group_members WHERE group_id = ? AND user_id = ?"),
                 {groupID, self});
        // The leaver has to be named explicitly, since the participants read below no longer
        // include them.
        for (auto &p : groupPush({self}, "deleted", groupID))
            pushes.push_back(std::move(p));
        for (auto &p : groupPush(participants(QString::fromLatin1(kGroupPrefix) + groupID),
                                 "changed", groupID))
            pushes.push_back(std::move(p));
        return pushes;
    });
}

// A caller outside the group has role 0 and gets the same refusal as a plain member, so no
// separate membership check is needed.
std::vector<Push> ImStore::dismissGroup(const QString &self, const QString &groupID) {
    if (roleOf(groupID, self) != kRoleOwner) throw ImError(kNoPermission, "owner only");
    return _db.transact([&] {
        std::vector<Push> pushes;
        // Saved now because the delete below empties the group, and the last pushes still have to
        // reach these users.
        const QStringList members = participants(QString::fromLatin1(kGroupPrefix) + groupID);
        // Has to precede the delete, or it would have no recipients.
        notice(groupID, self, kNoticeDismissed,
               Json{{"group", groupRecord(groupID)}, {"opUser", memberOf(_db, groupID, self)}},
               pushes);
        _db.exec(QStringLiteral("UPDATE groups_ SET status = ? WHERE group_id = ?"),
                 {qlonglong(kGroupDismissed), groupID});
        // Removing the rows is what bars later calls, since those ask for membership. The group
        // row and its messages are not deleted here.
        _db.exec(QStringLiteral("DELETE FROM group_members WHERE group_id = ?"), {groupID});
        // The record in these pushes is read after both edits, so it carries the dismissed status
        // and a member count of 0.
        for (auto &p : groupPush(members, "deleted", groupID))
            pushes.push_back(std::move(p));
        return pushes;
    });
}

} // namespace localstack
