/*
 * Saves chat messages and serves them back to clients, for sending, revoking, per-user deletion,
 * paging, search and catch-up after a gap. Message rows are loaded by rows() and turned into
 * client JSON by messageRecord, which builds the result for one viewer, so the same row can look
 * different to two users. The seq column orders messages across the whole table, and read, cleared
 * and paging positions are all seq values. Methods that change something collect Push entries, one
 * per receiving user, for the caller to deliver. The write methods check access first, then do
 * their writes inside _db.transact, and build the conversation pushes last so that these show the
 * new state.
 */
#include "localstack/common/gateway_protocol.h"
#include "localstack/server/credentials.h"
#include "localstack/server/im_rows.h"

#include <QRegularExpression>

namespace localstack {

using namespace imcodes;

namespace {

// Measured in bytes of UTF-8, because send compares it with the size of a std::string; an id of
// 100 two-byte characters counts as 200 and is refused.
constexpr qsizetype kMaxClientMsgID = 128;
constexpr std::int64_t kMaxPage = 200;
// A sync answer with exactly this many messages is taken as cut off, and its maxSeq then changes
// meaning; see the end of sync.
constexpr std::int64_t kMaxSync = 2000;
// Set only in the JSON that messageRecord builds. The content_type column of a revoked message
// keeps its original value.
constexpr std::int64_t kRevokeNotice = 2101;

// The content types a client may send; notices (1000 and up) are the server's own.
bool sendable(std::int64_t type) {
    // This is an allow list: a type that is not named here is refused by send, so a new message
    // kind has to be added before clients can send it.
    switch (type) {
    case 101: // text
    case 102: // picture
    case 103: // voice
    case 104: // video
    case 105: // file
    case 106: // mentions
    case 107: // merged history
    case 108: // card
    case 109: // location
    case 110: // custom
    case 114: // quote, reaction
    case 119:
    case 120:
        return true;
    default:
        return false;
    }
}

// The text a search looks in.
std::string searchTextOf(const Json &m) {
    // Pairs of element name and text key inside the message body. An element whose text is missing
    // from this table is stored normally but cannot be found by keyword.
    const std::pair<const char *, const char *> places[] = {
        {"textElem", "content"},  {"atTextElem", "text"},
        {"quoteElem", "text"},    {"advancedTextElem", "text"},
        {"fileElem", "fileName"}, {"locationElem", "description"},
        {"mergeElem", "title"},   {"customElem", "description"},
    };
    // Each text found is closed with a newline, which keeps neighbouring fields apart: "hi" in one
    // and "all" in the next give "hi\nall\n", so the keyword "hiall" does not match.
    std::string out;
    for (const auto &[elem, key] : places) {
        auto it = m.find(elem);
        if (it == m.end() || !it->is_object()) continue;
        if (auto t = textAt(*it, key)) out += *t + '\n';
    }
    return out;
}

// Builds the inside of an SQL IN list, for example "?,?,?" for 3. Zero gives an empty string, so
// search calls it only when there are types to filter by.
QString placeholders(std::size_t n) {
    QStringList marks;
    for (std::size_t i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// The content elements that messageRecord strips from a revoked message. An element left out of
// this list would still reach clients after the revocation.
const char *const kElems[] = {
    "pictureElem",  "soundElem",  "videoElem", "fileElem",         "atTextElem",
    "locationElem", "customElem", "quoteElem", "mergeElem",        "notificationElem",
    "faceElem",     "textElem",   "cardElem",  "advancedTextElem", "typingElem",
};

} // namespace

// The where text is pasted into the SQL and may carry ORDER BY and LIMIT too, so it must be built
// from fixed text only; values from callers belong in binds, in the order of their question marks.
std::vector<ImStore::Row> ImStore::rows(const QString &where, const QVariantList &binds) {
    QSqlQuery q = _db.exec(
        QStringLiteral("SELECT %1 FROM messages WHERE %2").arg(QLatin1String(kRowColumns), where),
        binds);
    std::vector<Row> out;
    while (q.next()) {
        Row r;
        // The indexes follow the column order of kRowColumns, from seq at 0 to revoke_time at 12.
        // A column added in the middle there shifts the numbers after it here.
        r.seq = q.value(0).toLongLong();
        r.conversationID = q.value(1).toString();
        r.clientMsgID = q.value(2).toString();
        r.serverMsgID = q.value(3).toString();
        r.sendID = q.value(4).toString();
        r.recvID = q.value(5).toString();
        r.groupID = q.value(6).toString();
        r.sessionType = q.value(7).toLongLong();
        r.contentType = q.value(8).toLongLong();
        r.sendTime = q.value(9).toLongLong();
        r.body = parseJson(q.value(10).toString().toStdString());
        // messageRecord assigns keys into a copy of the body, which needs a JSON object; a stored
        // body of another kind is replaced by an empty one.
        if (!r.body.is_object()) r.body = Json::object();
        r.revokedBy = q.value(11).toString();
        r.revokeTime = q.value(12).toLongLong();
        out.push_back(std::move(r));
    }
    return out;
}

// The conversation is part of the lookup, so a client id that belongs to a message in another
// conversation gives nullopt, and callers that checked access to this conversation cannot reach
// outside it.
std::optional<ImStore::Row> ImStore::findMessage(const QString &conversationID,
                                                 const QString &clientMsgID) {
    auto found = rows(QStringLiteral("conversation_id = ? AND client_msg_id = ?"),
                      {conversationID, clientMsgID});
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// Starts from the stored body and lays the table columns over it, so whatever the client wrote
// under sendID, sendTime or the other keys set here is replaced by the server's values.
Json ImStore::messageRecord(const QString &viewer, const Row &row) {
    Json m = row.body;
    m["clientMsgID"] = std_(row.clientMsgID);
    m["serverMsgID"] = std_(row.serverMsgID);
    m["sendTime"] = row.sendTime;
    m["sessionType"] = row.sessionType;
    m["sendID"] = std_(row.sendID);
    m["recvID"] = std_(row.recvID);
    m["groupID"] = std_(row.groupID);
    m["seq"] = row.seq;
    m["status"] = 2;
    // Who has read it: the viewer for messages from others; the peer for the viewer's own
    // messages in a single conversation.
    QString reader = viewer;
    // The viewer's own message in a group has no single reader, so the reader is left empty and
    // isRead stays false.
    if (row.sendID == viewer) reader = row.sessionType == kSingle ? row.recvID : QString();
    bool isRead = false;
    // A message is read once the reader's read_seq has reached it: seq 40 with read_seq 42 is
    // read, seq 43 is not. A reader without a state row counts as not having read it.
    if (!reader.isEmpty())
        isRead = _db.scalar(QStringLiteral("SELECT read_seq >= ? FROM conversation_state WHERE "
                                           "user_id = ? AND conversation_id = ?"),
                            {qlonglong(row.seq), reader, row.conversationID})
                     .toBool();
    m["isRead"] = isRead;
    // The stored body still holds the original content, so it has to be taken out on each read.
    // What remains is a notice whose detail is a JSON text inside the JSON, not a nested object.
    if (!row.revokedBy.isEmpty()) {
        for (const char *elem : kElems)
            m.erase(elem);
        const Json info = {
            {"revokerID", std_(row.revokedBy)},      {"revokerRole", 0},
            {"clientMsgID", std_(row.clientMsgID)},  {"revokeTime", row.revokeTime},
            {"sourceMessageSendTime", row.sendTime}, {"sourceMessageSendID", std_(row.sendID)},
            {"sessionType", row.sessionType}};
        m["contentType"] = kRevokeNotice;
        m["notificationElem"] = Json{{"detail", info.dump()}, {"defaultTips", ""}};
    }
    return m;
}

// Validates the message, settles the conversation and the right to write there, then stores it and
// queues pushes for the participants. The answer is the sender's view of the stored message, both
// for a new message and for a repeated one.
Json ImStore::send(const QString &self, const Json &message, const QString &recvID,
                   const QString &groupID, std::vector<Push> &pushes) {
    if (!message.is_object()) throw ImError(kArgs, "message is not an object");
    const auto clientMsgID = textAt(message, "clientMsgID");
    const auto contentType = intAt(message, "contentType");
    if (!clientMsgID || clientMsgID->empty() || qsizetype(clientMsgID->size()) > kMaxClientMsgID)
        throw ImError(kArgs, "clientMsgID missing or too long");
    if (!contentType || !sendable(*contentType)) throw ImError(kArgs, "content type not sendable");
    // The two sides are equal when both ids are empty or both are filled in, and either case
    // leaves the target undecided.
    if (recvID.isEmpty() == groupID.isEmpty())
        throw ImError(kArgs, "exactly one of userID and groupID");

    QString conversationID;
    std::int64_t sessionType = kSingle;
    if (!groupID.isEmpty()) {
        conversationID = QString::fromLatin1(kGroupPrefix) + groupID;
        sessionType = kGroup;
        requireMember(self, groupID);
    } else {
        // An underscore separates the two user ids in a single conversation id, so a receiver id
        // that contains one could not be split back by participants.
        if (recvID.contains(QLatin1Char('_')) || !userExists(recvID))
            throw ImError(kNotFound, "no such user");
        // The block works in one direction: only an entry owned by the receiver stops the message.
        // A sender who has blocked the receiver can still write.
        conversationID = singleConversationID(self, recvID);
        if (_db.scalar(QStringLiteral("SELECT 1 FROM blacklist WHERE owner_id = ? AND "
                                      "blocked_id = ?"),
                       {recvID, self})
                .isValid())
            throw ImError(kBlocked, "the receiver blocked this user");
    }

    return _db.transact([&] {
        // A resend of a message that already arrived (the answer was lost) gives the stored one
        // back, so a retry never delivers a message twice.
        auto existing = rows(QStringLiteral("client_msg_id = ?"), {qs(*clientMsgID)});
        // The lookup covers all conversations, so the match must have the same sender and the same
        // conversation; otherwise the caller would be handed someone else's message. A true resend
        // returns here and queues no pushes.
        if (!existing.empty()) {
            if (existing.front().sendID != self ||
                existing.front().conversationID != conversationID)
                throw ImError(kArgs, "clientMsgID already taken");
            return messageRecord(self, existing.front());
        }
        QSqlQuery sender = _db.exec(
            QStringLiteral("SELECT nickname, face_url FROM users WHERE user_id = ?"), {self});
        sender.next();
        // Values that only the server decides are dropped from what the client sent before it is
        // stored. messageRecord sets seq, isRead, status and serverMsgID afresh on each read.
        Json body = message;
        for (const char *key : {"seq", "isRead", "status", "serverMsgID", "hasReadTime"})
            body.erase(key);
        body["senderNickname"] = std_(sender.value(0).toString());
        body["senderFaceUrl"] = std_(sender.value(1).toString());
        body["senderPlatformID"] = 3;
        body["msgFrom"] = 100;
        // The server clock gives the send time. A createTime from the client is kept if it is an
        // integer and filled with the same clock value if not.
        const std::int64_t now = _now();
        if (!intAt(body, "createTime")) body["createTime"] = now;
        const QString serverMsgID = randomText(24);
        _db.exec(QStringLiteral("INSERT INTO messages (conversation_id, client_msg_id, "
                                "server_msg_id, send_id, recv_id, group_id, session_type, "
                                "content_type, send_time, search_text, body) VALUES (?, ?, ?, ?, "
                                "?, ?, ?, ?, ?, ?, ?)"),
                 {conversationID, qs(*clientMsgID), serverMsgID, self, recvID, groupID,
                  qlonglong(sessionType), qlonglong(*contentType), qlonglong(now),
                  qs(searchTextOf(body)), qs(body.dump())});
        // Read back because the INSERT does not supply seq; the database assigns it, and the read
        // position below and the pushes need it.
        const Row stored = *findMessage(conversationID, qs(*clientMsgID));
        const QStringList users = participants(conversationID);
        // The state row is created for the sender as well, before the skip, because the read_seq
        // UPDATE after the loop changes nothing when the row is absent.
        for (const auto &u : users) {
            ensureState(u, conversationID);
            if (u == self) continue;
            pushes.push_back(
                {u, Json{{"push", gateway::kPushMessage}, {"message", messageRecord(u, stored)}}});
        }
        // The sender has read everything up to its own message.
        _db.exec(QStringLiteral("UPDATE conversation_state SET read_seq = ? WHERE user_id = ? "
                                "AND conversation_id = ?"),
                 {qlonglong(stored.seq), self, conversationID});
        // Has to follow the read_seq update, since the unread counts in these pushes are worked
        // out from the table at this moment.
        pushConversation(users, conversationID, pushes);
        return messageRecord(self, stored);
    });
}

// Marks the message as revoked for everybody and tells all participants. The row and its body stay
// in the table; messageRecord hides the content from then on.
std::vector<Push> ImStore::revoke(const QString &self, const QString &conversationID,
                                  const QString &clientMsgID) {
    requireParticipant(self, conversationID);
    auto row = findMessage(conversationID, clientMsgID);
    if (!row) throw ImError(kNotFound, "no such message");
    bool allowed = row->sendID == self;
    // Only group messages have this second way in: a role value of at least 60 is enough, so the
    // owner's 100 passes and a plain member's 20 does not. In a single conversation only the
    // sender may revoke.
    if (!allowed && !row->groupID.isEmpty()) allowed = roleOf(row->groupID, self) >= kRoleAdmin;
    if (!allowed) throw ImError(kNoPermission, "only the sender or a group admin may revoke");
    if (row->contentType >= 1000) throw ImError(kArgs, "notices cannot be revoked");
    return _db.transact([&] {
        std::vector<Push> pushes;
        // Revoking again is not an error; it returns no pushes and leaves the first revoker and
        // time in place.
        if (!row->revokedBy.isEmpty()) return pushes;
        const std::int64_t now = _now();
        // Clearing search_text removes the words from the searchable column while the body is left
        // alone. The seq by itself is enough to pick the row.
        _db.exec(QStringLiteral("UPDATE messages SET revoked_by = ?, revoke_time = ?, "
                                "search_text = '' WHERE seq = ?"),
                 {self, qlonglong(now), qlonglong(row->seq)});
        QSqlQuery who =
            _db.exec(QStringLiteral("SELECT nickname FROM users WHERE user_id = ?"), {self});
        who.next();
        // Carries the same facts as the notice in messageRecord plus two nicknames. The revoker's
        // is read now, while the original sender's comes from the body as saved at sending time.
        const Json info = {
            {"revokerID", std_(self)},
            {"revokerRole", 0},
            {"revokerNickname", std_(who.value(0).toString())},
            {"clientMsgID", std_(clientMsgID)},
            {"revokeTime", now},
            {"sourceMessageSendTime", row->sendTime},
            {"sourceMessageSendID", std_(row->sendID)},
            {"sourceMessageSenderNickname", row->body.value("senderNickname", std::string())},
            {"sessionType", row->sessionType}};
        const QStringList users = participants(conversationID);
        for (const auto &u : users)
            pushes.push_back({u, Json{{"push", gateway::kPushRevoked}, {"info", info}}});
        pushConversation(users, conversationID, pushes);
        return pushes;
    });
}

// Hides the message for this user only, by recording the pair of user and seq; other participants
// keep seeing it. Deleting twice leaves one entry, and only the user's own conversation is pushed
// again, because its latest message and unread count may have changed.
std::vector<Push> ImStore::deleteMessage(const QString &self, const QString &conversationID,
                                         const QString &clientMsgID) {
    requireParticipant(self, conversationID);
    auto row = findMessage(conversationID, clientMsgID);
    if (!row) throw ImError(kNotFound, "no such message");
    return _db.transact([&] {
        _db.exec(QStringLiteral("INSERT OR IGNORE INTO deleted_messages (user_id, seq) VALUES "
                                "(?, ?)"),
                 {self, qlonglong(row->seq)});
        std::vector<Push> pushes;
        pushConversation({self}, conversationID, pushes);
        return pushes;
    });
}

// Returns one page in ascending seq order, going older or newer from startID, which is itself left
// out. Without a startID, the older direction begins at the newest message and the newer direction
// at the first one after the cleared position.
Json ImStore::history(const QString &self, const QString &conversationID, const QString &startID,
                      std::int64_t count, bool newer) {
    requireParticipant(self, conversationID);
    count = std::clamp<std::int64_t>(count, 1, kMaxPage);
    const qlonglong cleared =
        _db.scalar(QStringLiteral("SELECT cleared_seq FROM conversation_state WHERE user_id = ? "
                                  "AND conversation_id = ?"),
                   {self, conversationID})
            .toLongLong();
    std::optional<qlonglong> start;
    if (!startID.isEmpty()) {
        // The start message serves only as a position, so it still works when this user has
        // deleted it or cleared past it.
        auto row = findMessage(conversationID, startID);
        if (!row) throw ImError(kNotFound, "no such start message");
        start = row->seq;
    }
    const QString visible = QStringLiteral("conversation_id = ? AND seq > ? AND NOT EXISTS "
                                           "(SELECT 1 FROM deleted_messages d WHERE d.user_id = "
                                           "? AND d.seq = messages.seq)");
    // The binds must follow the order of the question marks: conversation, cleared position, user,
    // then the optional start and finally the limit.
    QVariantList binds = {conversationID, cleared, self};
    QString where = visible;
    if (start) {
        where += newer ? QStringLiteral(" AND seq > ?") : QStringLiteral(" AND seq < ?");
        binds << *start;
    }
    where += newer ? QStringLiteral(" ORDER BY seq ASC LIMIT ?")
                   : QStringLiteral(" ORDER BY seq DESC LIMIT ?");
    // One row more than asked shows whether anything follows. With count 20, 21 rows mean there is
    // more and the extra is dropped; 20 or fewer mean the end was reached.
    binds << qlonglong(count + 1);
    auto page = rows(where, binds);
    const bool isEnd = std::int64_t(page.size()) <= count;
    if (!isEnd) page.pop_back();
    // The older direction reads newest first, so that LIMIT keeps the messages nearest the start.
    // The extra row must go before this turn, while it is still last.
    if (!newer) std::reverse(page.begin(), page.end());
    Json list = Json::array();
    for (const auto &r : page)
        list.push_back(messageRecord(self, r));
    return Json{{"messageList", std::move(list)},
                {"isEnd", isEnd},
                {"errCode", 0},
                {"errMsg", ""},
                {"lastMinSeq", page.empty() ? 0 : page.front().seq}};
}

// Looks in one conversation, or in all that conversations() lists for the user, which leaves out
// hidden ones. Hits are grouped by conversation, newest first within each.
Json ImStore::search(const QString &self, const QString &conversationID,
                     const QStringList &keywords, const std::vector<std::int64_t> &types) {
    QStringList ids;
    if (!conversationID.isEmpty()) {
        requireParticipant(self, conversationID);
        ids << conversationID;
    } else {
        for (const auto &c : conversations(self))
            ids << qs(c["conversationID"].get<std::string>());
    }
    Json items = Json::array();
    std::int64_t total = 0;
    for (const auto &id : ids) {
        // Keywords are matched as plain text (instr), never as patterns.
        QString where = QStringLiteral("conversation_id = ? AND revoked_by = '' AND NOT EXISTS "
                                       "(SELECT 1 FROM deleted_messages d WHERE d.user_id = ? AND "
                                       "d.seq = messages.seq)");
        QVariantList binds = {id, self};
        for (const auto &k : keywords) {
            // Non-empty keywords are joined with AND, so all must occur in the message; with none
            // left, the type filter alone decides.
            if (k.isEmpty()) continue;
            where += QStringLiteral(" AND instr(lower(search_text), lower(?)) > 0");
            binds << k;
        }
        if (!types.empty()) {
            where += QStringLiteral(" AND content_type IN (%1)").arg(placeholders(types.size()));
            for (auto t : types)
                binds << qlonglong(t);
        }
        where += QStringLiteral(" ORDER BY seq DESC LIMIT 200");
        const auto found = rows(where, binds);
        if (found.empty()) continue;
        const Json conv = conversationRecord(self, id);
        Json list = Json::array();
        for (const auto &r : found)
            list.push_back(messageRecord(self, r));
        // Counts the rows returned, at most 200 per conversation: 200 hits in one and 3 in another
        // give 203, even if the first holds more.
        total += std::int64_t(found.size());
        items.push_back(Json{{"conversationID", std_(id)},
                             {"conversationType", conv["conversationType"]},
                             {"showName", conv["showName"]},
                             {"faceURL", conv["faceURL"]},
                             {"messageCount", std::int64_t(found.size())},
                             {"messageList", std::move(list)}});
    }
    Json out = {{"totalCount", total}};
    if (!items.empty()) out["searchResultItems"] = std::move(items);
    return out;
}

// Gives the messages from others with a seq above afterSeq, across single conversations and the
// groups the user is in now. Revoked ones are included and arrive as notices.
Json ImStore::sync(const QString &self, std::int64_t afterSeq) {
    const auto found =
        rows(QStringLiteral("seq > ? AND send_id != ? AND ((session_type = 1 AND recv_id = ?) OR "
                            "(session_type = 3 AND group_id IN (SELECT group_id FROM "
                            "group_members WHERE user_id = ?))) AND NOT EXISTS (SELECT 1 FROM "
                            "deleted_messages d WHERE d.user_id = ? AND d.seq = messages.seq) "
                            "ORDER BY seq ASC LIMIT ?"),
             {qlonglong(afterSeq), self, self, self, self, qlonglong(kMaxSync)});
    Json list = Json::array();
    for (const auto &r : found)
        list.push_back(messageRecord(self, r));
    // The highest seq in the whole table, so the client can skip past messages that were not meant
    // for it: three hits up to 140 in a table that ends at 500 give 500. A full answer gives the
    // seq of its last message instead, so that the next call continues right there.
    const qlonglong maxSeq =
        _db.scalar(QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM messages")).toLongLong();
    return Json{{"messages", std::move(list)},
                {"maxSeq", found.size() == std::size_t(kMaxSync) ? found.back().seq : maxSeq}};
}

} // namespace localstack
