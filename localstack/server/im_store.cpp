/*
 * Keeps users, conversations and blacklists in the database and builds the JSON that clients see
 * of them. A conversation has no record of its own: its id says who takes part, and participants()
 * turns that id into users, which requireParticipant uses as the access check. What one user has
 * read, cleared, pinned or hidden lives in a conversation_state row for that user and
 * conversation, and ensureState must create it before an UPDATE can have an effect. Unread counts
 * are not stored but counted from the messages beyond those positions. Changes are written first
 * and the pushes built afterwards, since conversationRecord reads the current tables.
 */
#include "localstack/server/im_store.h"

#include "localstack/common/gateway_protocol.h"
#include "localstack/server/im_rows.h"

namespace localstack {

using namespace imcodes;

// The clock is passed in, and times written through this class come from _now, so a caller can
// supply a clock of its own.
ImStore::ImStore(Database &db, Now now) : _db(db), _now(std::move(now)) {}

// --- users -----------------------------------------------------------------------------------

bool ImStore::userExists(const QString &userID) {
    return _db
        .scalar(QStringLiteral("SELECT 1 FROM users WHERE user_id = ? AND deleted = 0"), {userID})
        .isValid();
}

// A token is good only while the generation it carries equals the stored one. An unknown or
// deleted user yields no value, which fails the check even for generation 0.
bool ImStore::tokenIsCurrent(const QString &userID, std::int64_t generation) {
    const QVariant current = _db.scalar(
        QStringLiteral("SELECT token_generation FROM users WHERE user_id = ? AND deleted = 0"),
        {userID});
    return current.isValid() && current.toLongLong() == generation;
}

// Unlike tokenIsCurrent, this does not look at the deleted mark, and a missing user gives 0, so
// the result does not prove that the account exists.
std::int64_t ImStore::tokenGeneration(const QString &userID) {
    return _db
        .scalar(QStringLiteral("SELECT token_generation FROM users WHERE user_id = ?"), {userID})
        .toLongLong();
}

// Ends all tokens of the user at once without keeping a list of them: when the generation goes
// from 4 to 5, those that carry 4 no longer match in tokenIsCurrent.
void ImStore::revokeTokens(const QString &userID) {
    _db.exec(QStringLiteral("UPDATE users SET token_generation = token_generation + 1 WHERE "
                            "user_id = ?"),
             {userID});
}

Json ImStore::selfInfo(const QString &self) {
    QSqlQuery q = _db.exec(QStringLiteral("SELECT user_id, nickname, face_url, ex, created_at "
                                          "FROM users WHERE user_id = ? AND deleted = 0"),
                           {self});
    if (!q.next()) throw ImError(kNotFound, "no such user");
    return Json{{"userID", std_(q.value(0).toString())},
                {"nickname", std_(q.value(1).toString())},
                {"faceURL", std_(q.value(2).toString())},
                {"ex", std_(q.value(3).toString())},
                {"createTime", q.value(4).toLongLong()},
                {"globalRecvMsgOpt", 0},
                {"appMangerLevel", 1}};
}

// Unknown and deleted users are left out, so the answer can be shorter than the request; match
// entries by userID, not by position.
Json ImStore::usersInfo(const QStringList &ids) {
    Json out = Json::array();
    for (const auto &id : ids) {
        QSqlQuery q = _db.exec(QStringLiteral("SELECT nickname, face_url, ex FROM users WHERE "
                                              "user_id = ? AND deleted = 0"),
                               {id});
        if (!q.next()) continue;
        out.push_back(Json{{"userID", std_(id)},
                           {"nickname", std_(q.value(0).toString())},
                           {"faceURL", std_(q.value(1).toString())},
                           {"appManagerLevel", 1},
                           {"ex", std_(q.value(2).toString())}});
    }
    return out;
}

// Changes only the fields present in the request; an absent one keeps its value. The push goes to
// the user's own account and is read back after the updates, so it holds the new profile.
std::vector<Push> ImStore::setSelfInfo(const QString &self, const Json &changes) {
    return _db.transact([&] {
        if (auto v = textAt(changes, "nickname")) {
            // The limit is 64 bytes of UTF-8, not 64 characters. The check stands before the first
            // UPDATE, so a bad nickname stops the other changes too.
            if (v->empty() || v->size() > 64) throw ImError(kArgs, "nickname length");
            _db.exec(QStringLiteral("UPDATE users SET nickname = ? WHERE user_id = ?"),
                     {qs(*v), self});
        }
        if (auto v = textAt(changes, "faceURL"))
            _db.exec(QStringLiteral("UPDATE users SET face_url = ? WHERE user_id = ?"),
                     {qs(*v), self});
        if (auto v = textAt(changes, "ex"))
            _db.exec(QStringLiteral("UPDATE users SET ex = ? WHERE user_id = ?"), {qs(*v), self});
        return std::vector<Push>{
            {self, Json{{"push", gateway::kPushSelf}, {"user", selfInfo(self)}}}};
    });
}

// --- conversations ---------------------------------------------------------------------------

QString ImStore::singleConversationID(const QString &a, const QString &b) {
    // Sorting the ids gives both users the same conversation id whoever asks. The order is by
    // text, not by number: "u9" and "u10" give "si_u10_u9".
    return QString::fromLatin1(kSinglePrefix) + (a < b ? a + '_' + b : b + '_' + a);
}

// Returns the users of a conversation, or an empty list for an id that is malformed or names
// nobody. For groups it reads the current member table, so somebody who has left is no longer a
// participant.
QStringList ImStore::participants(const QString &conversationID) {
    QStringList out;
    if (conversationID.startsWith(QLatin1String(kGroupPrefix))) {
        QSqlQuery q = _db.exec(QStringLiteral("SELECT user_id FROM group_members WHERE group_id = "
                                              "? ORDER BY join_time, user_id"),
                               {conversationID.mid(3)});
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    if (!conversationID.startsWith(QLatin1String(kSinglePrefix))) return out;
    // User ids hold no "_"; the id is exactly the two joined in order.
    const QStringList parts = conversationID.mid(3).split(QLatin1Char('_'));
    // Only the sorted form is accepted, otherwise one pair of users could have two conversations.
    // Equal ids pass, which allows a conversation with oneself.
    if (parts.size() != 2 || parts[0] > parts[1]) return out;
    if (!userExists(parts[0]) || !userExists(parts[1])) return out;
    out << parts[0];
    // A conversation with oneself lists the user once, so that senders of pushes do not notify the
    // same user twice.
    if (parts[1] != parts[0]) out << parts[1];
    return out;
}

// Unknown, malformed and foreign ids all end in the same error, because participants() returns a
// list without this user in each case. The caller does not learn whether the conversation exists.
void ImStore::requireParticipant(const QString &self, const QString &conversationID) {
    if (!participants(conversationID).contains(self))
        throw ImError(kNoPermission, "not a conversation of this user");
}

// Can be called repeatedly: an existing row keeps its read, cleared and pinned values. A new row
// names only the user and the conversation, and the other columns take the table's defaults.
void ImStore::ensureState(const QString &userID, const QString &conversationID) {
    _db.exec(QStringLiteral("INSERT OR IGNORE INTO conversation_state (user_id, conversation_id) "
                            "VALUES (?, ?)"),
             {userID, conversationID});
}

// Counts revoked messages and those deleted by single users as well, so it marks the true end of
// the conversation and is the same for everyone. An empty conversation gives 0.
std::int64_t ImStore::latestSeq(const QString &conversationID) {
    return _db
        .scalar(QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM messages WHERE "
                               "conversation_id = ?"),
                {conversationID})
        .toLongLong();
}

// Builds one user's view of a conversation. It does not check access, so callers must have done so
// or have taken the users from participants().
Json ImStore::conversationRecord(const QString &self, const QString &conversationID) {
    QSqlQuery st = _db.exec(QStringLiteral("SELECT read_seq, cleared_seq, pinned, recv_opt FROM "
                                           "conversation_state WHERE user_id = ? AND "
                                           "conversation_id = ?"),
                            {self, conversationID});
    // These values stand when the user has no state row yet: nothing read, nothing cleared, not
    // pinned.
    qlonglong readSeq = 0, clearedSeq = 0, recvOpt = 0;
    bool pinned = false;
    if (st.next()) {
        readSeq = st.value(0).toLongLong();
        clearedSeq = st.value(1).toLongLong();
        pinned = st.value(2).toBool();
        recvOpt = st.value(3).toLongLong();
    }
    const bool isGroup = conversationID.startsWith(QLatin1String(kGroupPrefix));
    Json c = Json::object();
    c["conversationID"] = std_(conversationID);
    c["conversationType"] = isGroup ? kGroup : kSingle;
    if (isGroup) {
        const QString gid = conversationID.mid(3);
        QSqlQuery g = _db.exec(
            QStringLiteral("SELECT name, face_url FROM groups_ WHERE group_id = ?"), {gid});
        c["userID"] = "";
        c["groupID"] = std_(gid);
        // The order of these two lines matters: next() moves to the row, and isValid() below then
        // tells whether there was one. Without a row the group id serves as the name and the
        // picture is empty.
        c["showName"] = g.next() ? std_(g.value(0).toString()) : std_(gid);
        c["faceURL"] = g.isValid() ? std_(g.value(1).toString()) : "";
    } else {
        QString peer;
        for (const auto &p : participants(conversationID))
            if (p != self) peer = p;
        // No other participant is found in a conversation with oneself, or when participants()
        // returns nothing; the record then shows the user itself.
        if (peer.isEmpty()) peer = self;
        QSqlQuery u = _db.exec(
            QStringLiteral("SELECT nickname, face_url FROM users WHERE user_id = ?"), {peer});
        c["userID"] = std_(peer);
        c["groupID"] = "";
        c["showName"] = u.next() ? std_(u.value(0).toString()) : std_(peer);
        c["faceURL"] = u.isValid() ? std_(u.value(1).toString()) : "";
    }
    c["recvMsgOpt"] = recvOpt;
    // Counting starts after the later of the two positions: with 12 read and 20 cleared, the first
    // message that can count is 21. Own, revoked and deleted messages and notices are left out;
    // totalUnread uses the same conditions and should be changed together with this.
    const std::int64_t unread =
        _db.scalar(QStringLiteral("SELECT COUNT(*) FROM messages m WHERE m.conversation_id = ? "
                                  "AND m.seq > ? AND m.send_id != ? AND m.revoked_by = '' AND "
                                  "m.content_type < 1000 AND NOT EXISTS (SELECT 1 FROM "
                                  "deleted_messages d WHERE d.user_id = ? AND d.seq = m.seq)"),
                   {conversationID, std::max(readSeq, clearedSeq), self, self})
            .toLongLong();
    c["unreadCount"] = unread;
    // A message this user deleted gives way to the one before it. A revoked message stays the
    // latest and shows as a notice, because messageRecord rewrites it.
    const auto latest =
        rows(QStringLiteral("conversation_id = ? AND seq > ? AND NOT EXISTS "
                            "(SELECT 1 FROM deleted_messages d WHERE d.user_id = "
                            "? AND d.seq = messages.seq) ORDER BY seq DESC LIMIT 1"),
             {conversationID, clearedSeq, self});
    if (!latest.empty()) {
        // The message goes in as JSON text, not as a nested object, and an empty string stands for
        // no message.
        c["latestMsg"] = messageRecord(self, latest.front()).dump();
        c["latestMsgSendTime"] = latest.front().sendTime;
    } else {
        c["latestMsg"] = "";
        c["latestMsgSendTime"] = 0;
    }
    c["draftText"] = "";
    c["draftTextTime"] = 0;
    c["isPinned"] = pinned;
    c["isPrivateChat"] = false;
    c["burnDuration"] = 30;
    c["isNotInGroup"] = false;
    c["groupAtType"] = 0;
    c["ex"] = "";
    return c;
}

// Gathers candidates from three places: single messages sent or received, group memberships, and
// single conversations that have only a state row, such as one opened by oneConversation before
// the first message. UNION removes the duplicates.
Json ImStore::conversations(const QString &self) {
    QStringList ids;
    QSqlQuery q = _db.exec(
        QStringLiteral("SELECT DISTINCT conversation_id FROM messages WHERE session_type = 1 AND "
                       "(send_id = ? OR recv_id = ?) UNION SELECT 'sg_' || group_id FROM "
                       "group_members WHERE user_id = ? UNION SELECT conversation_id FROM "
                       "conversation_state WHERE user_id = ? AND substr(conversation_id, 1, 3) "
                       "= 'si_'"),
        {self, self, self, self});
    while (q.next())
        ids << q.value(0).toString();
    std::vector<Json> list;
    for (const auto &id : ids) {
        // Old messages and state rows can name conversations that are closed to the user by now,
        // for example because the other account was deleted; those are dropped here.
        if (!participants(id).contains(self)) continue;
        const QVariant hidden = _db.scalar(QStringLiteral("SELECT hidden_seq FROM "
                                                          "conversation_state WHERE user_id = ? "
                                                          "AND conversation_id = ?"),
                                           {self, id});
        // A hidden conversation returns by itself with the next message: hidden at 57, it stays
        // away until the latest seq is 58. The value -1 never hides, since latestSeq is at least
        // 0.
        if (hidden.isValid() && hidden.toLongLong() >= latestSeq(id)) continue;
        list.push_back(conversationRecord(self, id));
    }
    // Pinned conversations come first, then the one with the newest message. One without a visible
    // message has time 0 and sinks to the end of its half; ties keep the order of the query.
    std::stable_sort(list.begin(), list.end(), [](const Json &a, const Json &b) {
        if (a["isPinned"] != b["isPinned"]) return a["isPinned"].get<bool>();
        return a["latestMsgSendTime"].get<std::int64_t>() >
               b["latestMsgSendTime"].get<std::int64_t>();
    });
    Json out = Json::array();
    for (auto &c : list)
        out.push_back(std::move(c));
    return out;
}

// Opens a conversation from the other user's id or the group id, and writes to the database in
// doing so. The state row it leaves makes a single conversation appear in conversations() even
// when no message exists yet.
Json ImStore::oneConversation(const QString &self, const QString &sourceID,
                              std::int64_t sessionType) {
    QString id;
    if (sessionType == kGroup)
        id = QString::fromLatin1(kGroupPrefix) + sourceID;
    else if (sessionType == kSingle)
        id = singleConversationID(self, sourceID);
    else
        throw ImError(kArgs, "unknown session type");
    requireParticipant(self, id);
    return _db.transact([&] {
        // The row must exist before hidden_seq can be reset. With -1 even an empty conversation is
        // listed, whereas 0 would keep it hidden because its latest seq is also 0.
        ensureState(self, id);
        // Asking for a conversation shows it again.
        _db.exec(QStringLiteral("UPDATE conversation_state SET hidden_seq = -1 WHERE user_id = ? "
                                "AND conversation_id = ?"),
                 {self, id});
        return conversationRecord(self, id);
    });
}

// The join starts from conversation_state, so a conversation without a state row for this user
// adds nothing. That is why send must call ensureState for the receivers before it builds their
// pushes.
std::int64_t ImStore::totalUnread(const QString &self) {
    // The unread counts of every conversation of the user, in one query: messages from others
    // after what the user read or cleared, in single conversations and groups the user is in.
    return _db
        .scalar(QStringLiteral(
                    "SELECT COUNT(*) FROM conversation_state s JOIN messages m ON "
                    "m.conversation_id = s.conversation_id AND m.seq > MAX(s.read_seq, "
                    "s.cleared_seq) WHERE s.user_id = ? AND m.send_id != ? AND m.revoked_by = '' "
                    "AND m.content_type < 1000 AND (m.session_type = 1 OR EXISTS (SELECT 1 FROM "
                    "group_members g WHERE g.group_id = m.group_id AND g.user_id = ?)) AND NOT "
                    "EXISTS (SELECT 1 FROM deleted_messages d WHERE d.user_id = ? AND d.seq = "
                    "m.seq)"),
                {self, self, self, self})
        .toLongLong();
}

// Each user gets a record of their own, because the unread count, the pin and the shown peer
// differ between the two sides. Call it after the writes, since both the record and the total are
// read from the tables here.
void ImStore::pushConversation(const QStringList &users, const QString &conversationID,
                               std::vector<Push> &out) {
    for (const auto &u : users) {
        Json list = Json::array({conversationRecord(u, conversationID)});
        out.push_back({u, Json{{"push", gateway::kPushConversations},
                               {"list", std::move(list)},
                               {"total", totalUnread(u)}}});
    }
}

// Moves the read position to the end of the conversation, updates the user's own view and, in a
// single conversation, tells the other side which messages were read.
std::vector<Push> ImStore::markRead(const QString &self, const QString &conversationID) {
    requireParticipant(self, conversationID);
    return _db.transact([&] {
        ensureState(self, conversationID);
        const qlonglong before =
            _db.scalar(QStringLiteral("SELECT read_seq FROM conversation_state WHERE user_id = ? "
                                      "AND conversation_id = ?"),
                       {self, conversationID})
                .toLongLong();
        const qlonglong latest = latestSeq(conversationID);
        std::vector<Push> pushes;
        // Nothing has arrived since the last call, so nothing is written and no receipt is
        // repeated.
        if (latest <= before) return pushes;
        // Selected from the old position, so a receipt lists only what this call turned to read:
        // with before at 10 and messages from the peer at 12 and 14, it names those two.
        const auto newlyRead = rows(QStringLiteral("conversation_id = ? AND seq > ? AND send_id "
                                                   "!= ? ORDER BY seq"),
                                    {conversationID, before, self});
        _db.exec(QStringLiteral("UPDATE conversation_state SET read_seq = ? WHERE user_id = ? "
                                "AND conversation_id = ?"),
                 {latest, self, conversationID});
        pushConversation({self}, conversationID, pushes);
        // Groups send no receipts. An empty list means that only own messages were new, which is
        // also the case in a conversation with oneself.
        if (!conversationID.startsWith(QLatin1String(kSinglePrefix)) || newlyRead.empty())
            return pushes;
        // A single conversation has two users, and own messages are filtered out, so the sender of
        // the first row is the peer for all of them.
        const QString peer = newlyRead.front().sendID;
        Json ids = Json::array();
        for (const auto &r : newlyRead)
            ids.push_back(std_(r.clientMsgID));
        Json receipt = {{"userID", std_(self)}, {"msgIDList", std::move(ids)},
                        {"readTime", _now()},   {"msgFrom", 100},
                        {"contentType", 2200},  {"sessionType", kSingle}};
        pushes.push_back({peer, Json{{"push", gateway::kPushReadReceipt},
                                     {"list", Json::array({std::move(receipt)})}}});
        // The peer's record changes too: isRead in its latest message is worked out from the read
        // position that was just moved.
        pushConversation({peer}, conversationID, pushes);
        return pushes;
    });
}

// Only the settings present in the request are written. With none present the call still creates
// the state row and pushes the unchanged record.
std::vector<Push> ImStore::setConversation(const QString &self, const QString &conversationID,
                                           const ConversationReq &req) {
    requireParticipant(self, conversationID);
    // Accepts 0, 1 and 2, and is checked before the transaction, so a bad value leaves the pin
    // untouched as well.
    if (req.recvMsgOpt && (*req.recvMsgOpt < 0 || *req.recvMsgOpt > 2))
        throw ImError(kArgs, "recvMsgOpt out of range");
    return _db.transact([&] {
        ensureState(self, conversationID);
        if (req.isPinned)
            _db.exec(QStringLiteral("UPDATE conversation_state SET pinned = ? WHERE user_id = ? "
                                    "AND conversation_id = ?"),
                     {int(*req.isPinned), self, conversationID});
        if (req.recvMsgOpt)
            _db.exec(QStringLiteral("UPDATE conversation_state SET recv_opt = ? WHERE user_id = "
                                    "? AND conversation_id = ?"),
                     {qlonglong(*req.recvMsgOpt), self, conversationID});
        std::vector<Push> pushes;
        pushConversation({self}, conversationID, pushes);
        return pushes;
    });
}

// Remembers the current end of the conversation instead of a yes or no, which lets a later message
// bring it back in conversations(). Messages and read position stay as they are, and no push is
// produced.
std::vector<Push> ImStore::hideConversation(const QString &self, const QString &conversationID) {
    requireParticipant(self, conversationID);
    return _db.transact([&] {
        ensureState(self, conversationID);
        _db.exec(QStringLiteral("UPDATE conversation_state SET hidden_seq = ? WHERE user_id = ? "
                                "AND conversation_id = ?"),
                 {qlonglong(latestSeq(conversationID)), self, conversationID});
        return std::vector<Push>{};
    });
}

// Empties the conversation for this user only, by moving a boundary; the messages stay for the
// others. history and conversationRecord show only what lies beyond cleared_seq.
std::vector<Push> ImStore::clearConversation(const QString &self, const QString &conversationID) {
    requireParticipant(self, conversationID);
    return _db.transact([&] {
        ensureState(self, conversationID);
        const qlonglong latest = latestSeq(conversationID);
        // MAX keeps the read position from moving back. With latest at 30 and read_seq at 25 both
        // positions become 30, so the peer's messages up to there now report isRead to the peer,
        // though no receipt is sent.
        _db.exec(QStringLiteral("UPDATE conversation_state SET cleared_seq = ?, read_seq = MAX("
                                "read_seq, ?) WHERE user_id = ? AND conversation_id = ?"),
                 {latest, latest, self, conversationID});
        std::vector<Push> pushes;
        pushConversation({self}, conversationID, pushes);
        return pushes;
    });
}

// --- blacklist -------------------------------------------------------------------------------

Json ImStore::blacklist(const QString &self) {
    // The join supplies the current name and picture, oldest block first. It does not filter on
    // the deleted mark, so a blocked account that was deleted later is still listed and can be
    // removed.
    QSqlQuery q = _db.exec(QStringLiteral("SELECT b.blocked_id, u.nickname, u.face_url, "
                                          "b.created_at FROM blacklist b JOIN users u ON "
                                          "u.user_id = b.blocked_id WHERE b.owner_id = ? ORDER "
                                          "BY b.created_at"),
                           {self});
    Json out = Json::array();
    while (q.next()) {
        out.push_back(Json{{"userID", std_(q.value(0).toString())},
                           {"nickname", std_(q.value(1).toString())},
                           {"ownerUserID", std_(self)},
                           {"blockUserID", std_(q.value(0).toString())},
                           {"faceURL", std_(q.value(2).toString())},
                           {"gender", 0},
                           {"createTime", q.value(3).toLongLong()},
                           {"addSource", 1},
                           {"operatorUserID", std_(self)},
                           {"ex", ""}});
    }
    return out;
}

// Blocking oneself or a missing user is refused with the same error. An entry that already exists
// is kept along with its first created_at. send looks for this entry with the receiver as owner.
std::vector<Push> ImStore::addBlacklist(const QString &self, const QString &userID) {
    if (userID == self || !userExists(userID)) throw ImError(kArgs, "no such user to block");
    return _db.transact([&] {
        _db.exec(QStringLiteral("INSERT OR IGNORE INTO blacklist (owner_id, blocked_id, "
                                "created_at) VALUES (?, ?, ?)"),
                 {self, userID, qlonglong(_now())});
        return std::vector<Push>{};
    });
}

// Removing an entry that is not there deletes nothing and is not an error. The user id is not
// checked, so a deleted account can be unblocked too.
std::vector<Push> ImStore::removeBlacklist(const QString &self, const QString &userID) {
    return _db.transact([&] {
        _db.exec(QStringLiteral("DELETE FROM blacklist WHERE owner_id = ? AND blocked_id = ?"),
                 {self, userID});
        return std::vector<Push>{};
    });
}

} // namespace localstack
