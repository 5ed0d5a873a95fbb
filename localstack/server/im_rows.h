#pragma once

// The stored form of one message, shared by the parts of ImStore.

#include "localstack/common/json.h"
#include "localstack/server/im_store.h"

#include <QSqlQuery>

namespace localstack {

struct ImStore::Row {
    std::int64_t seq = 0;
    QString conversationID;
    QString clientMsgID;
    QString serverMsgID;
    QString sendID;
    QString recvID;
    QString groupID;
    std::int64_t sessionType = 1;
    std::int64_t contentType = 0;
    std::int64_t sendTime = 0;
    Json body;
    QString revokedBy;
    std::int64_t revokeTime = 0;
};

inline constexpr char kRowColumns[] =
    "seq, conversation_id, client_msg_id, server_msg_id, send_id, recv_id, group_id, "
    "session_type, content_type, send_time, body, revoked_by, revoke_time";

inline std::string std_(const QString &s) { return s.toStdString(); }
inline QString qs(const std::string &s) { return QString::fromStdString(s); }

// Group ids are "sg_" + id, single conversations "si_" + the two user ids.
inline constexpr char kGroupPrefix[] = "sg_";
inline constexpr char kSinglePrefix[] = "si_";

inline constexpr std::int64_t kSingle = 1;
inline constexpr std::int64_t kGroup = 3;

inline constexpr std::int64_t kRoleOwner = 100;
inline constexpr std::int64_t kRoleAdmin = 60;
inline constexpr std::int64_t kRoleMember = 20;

} // namespace localstack
