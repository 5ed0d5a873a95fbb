#pragma once

#include "localstack/common/json.h"
#include "localstack/server/database.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace localstack {

// A refused IM request: the IM error code and a short English text.
class ImError : public std::runtime_error {
public:
    ImError(int code, const std::string &msg) : std::runtime_error(msg), code(code) {}
    int code;
};

// A frame for one user's open connection, produced by a request and sent after it committed.
struct Push {
    QString userID;
    Json frame;
};

struct ConversationReq {
    std::optional<bool> isPinned;
    std::optional<std::int64_t> recvMsgOpt;
};

// The IM state of every user, kept in the database: messages, each user's view of each
// conversation, groups, members and blacklists. Every operation acts for `self`, the user the
// connection's token proved, and checks that the conversation, group or message it names is
// that user's to touch. Records are built in the IM core's JSON shapes. Writers run in one
// transaction each and return the pushes to deliver once it committed.
class ImStore {
public:
    using Now = std::function<std::int64_t()>;

    ImStore(Database &db, Now now);

    // --- users ---
    Json selfInfo(const QString &self);
    Json usersInfo(const QStringList &ids);
    std::vector<Push> setSelfInfo(const QString &self, const Json &changes);
    bool userExists(const QString &userID);
    // Whether a token of `generation` still speaks for `userID`: the account exists, is not
    // deleted, and no revocation came after the token was issued.
    bool tokenIsCurrent(const QString &userID, std::int64_t generation);
    // The generation new tokens of `userID` are issued in.
    std::int64_t tokenGeneration(const QString &userID);
    // Revokes every token of `userID` issued so far; runs inside the caller's transaction.
    void revokeTokens(const QString &userID);

    // --- conversations ---
    Json conversations(const QString &self);
    Json oneConversation(const QString &self, const QString &sourceID, std::int64_t sessionType);
    std::int64_t totalUnread(const QString &self);
    std::vector<Push> markRead(const QString &self, const QString &conversationID);
    std::vector<Push> setConversation(const QString &self, const QString &conversationID,
                                      const ConversationReq &req);
    std::vector<Push> hideConversation(const QString &self, const QString &conversationID);
    std::vector<Push> clearConversation(const QString &self, const QString &conversationID);
    static QString singleConversationID(const QString &a, const QString &b);

    // --- messages ---
    // Stores `message` as sent by `self` to a user or a group; returns the stored record.
    Json send(const QString &self, const Json &message, const QString &recvID,
              const QString &groupID, std::vector<Push> &pushes);
    std::vector<Push> revoke(const QString &self, const QString &conversationID,
                             const QString &clientMsgID);
    std::vector<Push> deleteMessage(const QString &self, const QString &conversationID,
                                    const QString &clientMsgID);
    // A page of history: older than the start message (or the newest when none), or newer when
    // `newer` is set; oldest first.
    Json history(const QString &self, const QString &conversationID, const QString &startID,
                 std::int64_t count, bool newer);
    Json search(const QString &self, const QString &conversationID, const QStringList &keywords,
                const std::vector<std::int64_t> &types);
    // Messages from others to `self` after `afterSeq`, oldest first, and the newest seq.
    Json sync(const QString &self, std::int64_t afterSeq);

    // --- groups ---
    Json joinedGroups(const QString &self);
    Json groupsInfo(const QString &self, const QStringList &ids);
    Json groupMembers(const QString &self, const QString &groupID, std::int64_t offset,
                      std::int64_t count);
    // The records of those of `userIDs` who are members, in member-list order.
    Json groupMembersInfo(const QString &self, const QString &groupID, const QStringList &userIDs);
    Json createGroup(const QString &self, const Json &info, const QStringList &members,
                     std::vector<Push> &pushes);
    std::vector<Push> setGroupInfo(const QString &self, const Json &info);
    std::vector<Push> invite(const QString &self, const QString &groupID, const QStringList &ids);
    std::vector<Push> quitGroup(const QString &self, const QString &groupID);
    std::vector<Push> dismissGroup(const QString &self, const QString &groupID);

    // --- blacklist ---
    Json blacklist(const QString &self);
    std::vector<Push> addBlacklist(const QString &self, const QString &userID);
    std::vector<Push> removeBlacklist(const QString &self, const QString &userID);

    // The conversation record of `conversationID` as `self` sees it.
    Json conversationRecord(const QString &self, const QString &conversationID);
    // Throws ImError unless `self` takes part in the conversation.
    void requireParticipant(const QString &self, const QString &conversationID);
    // The users who take part in a conversation.
    QStringList participants(const QString &conversationID);

private:
    struct Row;
    Json messageRecord(const QString &viewer, const Row &row);
    std::optional<Row> findMessage(const QString &conversationID, const QString &clientMsgID);
    std::vector<Row> rows(const QString &where, const QVariantList &binds);
    Json groupRecord(const QString &groupID);
    Json memberRecord(const QSqlQuery &q);
    std::int64_t roleOf(const QString &groupID, const QString &userID);
    void requireMember(const QString &self, const QString &groupID);
    // A "conversations" push for each user, with their view of the conversation.
    void pushConversation(const QStringList &users, const QString &conversationID,
                          std::vector<Push> &out);
    std::vector<Push> groupPush(const QStringList &users, const char *kind, const QString &groupID);
    Json notice(const QString &groupID, const QString &self, std::int64_t contentType,
                const Json &detail, std::vector<Push> &pushes);
    void ensureState(const QString &userID, const QString &conversationID);
    std::int64_t latestSeq(const QString &conversationID);

    Database &_db;
    Now _now;
};

} // namespace localstack
