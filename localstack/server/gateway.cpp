/*
 * Serves the messaging clients over WebSocket: it admits a connection by its token, answers its
 * requests from the store and passes the resulting pushes to whoever is online. The online table
 * is the shared state and holds at most one socket per user, so a new sign-in displaces the old
 * one. A text frame is checked against that table, parsed, dispatched by its "op" and answered,
 * and then its pushes go out. A socket that is refused, displaced or revoked is outside the table
 * and deletes itself once disconnected.
 */
#include "localstack/server/gateway.h"

#include "localstack/common/gateway_protocol.h"
#include "localstack/server/credentials.h"

#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <cstdio>

namespace localstack {

using namespace imcodes;

namespace {

// A missing argument reads as an empty string, so the store decides whether that is acceptable.
QString arg(const Json &args, const char *key) {
    return QString::fromStdString(textAt(args, key).value_or(std::string()));
}

// Entries that are not strings are skipped, and a missing or non-array value gives an empty list.
QStringList argList(const Json &args, const char *key) {
    QStringList out;
    auto it = args.find(key);
    if (it == args.end() || !it->is_array()) return out;
    for (const auto &v : *it)
        if (v.is_string()) out << QString::fromStdString(v.get<std::string>());
    return out;
}

// Returns a reference into `args`, or to a shared empty object when the key is missing or no
// object. `args` must therefore outlive the result.
const Json &objectArg(const Json &args, const char *key) {
    static const Json empty = Json::object();
    auto it = args.find(key);
    return it != args.end() && it->is_object() ? *it : empty;
}

void log(const QString &line) {
    std::fprintf(stderr, "gateway: %s\n", line.toLocal8Bit().constData());
}

} // namespace

// The store and the tokens are held by reference, so both must outlive the gateway.
Gateway::Gateway(ImStore &im, const Tokens &tokens, ImStore::Now now, QObject *parent)
    : QObject(parent), _im(im), _tokens(tokens), _now(std::move(now)) {}

Gateway::~Gateway() {
    for (auto &[user, online] : _online) {
        QWebSocket *socket = online.socket;
        // Without this, abort() could run drop(), which erases from the table this loop is
        // walking.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void Gateway::accept(std::unique_ptr<QWebSocket> owned) {
    // The HTTP server hands the socket over from inside its own handling of the upgrade; the
    // socket is served from the next turn of the event loop, once that handling is over.
    QWebSocket *socket = owned.release();
    // Ownership passes from the unique_ptr to the Qt parent. The socket is also the timer's
    // context, so serve() is not called if it is destroyed first.
    socket->setParent(this);
    QTimer::singleShot(0, socket, [this, socket] { serve(socket); });
}

void Gateway::serve(QWebSocket *socket) {
    // Both limits are needed, because one message may arrive in several frames.
    socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
    const QUrlQuery query(socket->requestUrl());
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const QString userID = query.queryItemValue(QStringLiteral("userID"), QUrl::FullyDecoded);
    const auto checked = _tokens.check(token, _now());
    // Stays 0 when the connection is admitted; otherwise it holds the error code for the client.
    int refusal = 0;
    switch (checked.verdict) {
    case Tokens::Verdict::valid:
        // The user named in the URL must be the one the token was signed for. The generation is
        // compared next, since a well-signed token may have been revoked.
        if (checked.userID != userID)
            refusal = kTokenNotMatching;
        else if (!_im.tokenIsCurrent(userID, checked.generation))
            refusal = kTokenInvalid;
        break;
    case Tokens::Verdict::expired:
        refusal = kTokenExpired;
        break;
    case Tokens::Verdict::invalid:
        refusal = kTokenInvalid;
        break;
    case Tokens::Verdict::malformed:
        refusal = kTokenMalformed;
        break;
    }
    if (refusal) {
        // This socket never enters the online table and drop() is not connected to it, so it has
        // to delete itself.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // The close code says just that the connection was refused; the reason text carries the
        // exact error as a decimal number.
        socket->close(QWebSocketProtocol::CloseCode(gateway::kCloseRefused),
                      QString::number(refusal));
        return;
    }
    if (auto old = _online.find(userID); old != _online.end()) {
        QWebSocket *previous = old->second.socket;
        _online.erase(old);
        // Stops requests from the old connection and keeps its later disconnect from reaching
        // drop().
        previous->disconnect(this);
        // Sent before the close, so that the client learns why it is being cut off.
        previous->sendTextMessage(
            QString::fromStdString(Json{{"push", gateway::kPushKicked}}.dump()));
        connect(previous, &QWebSocket::disconnected, previous, &QObject::deleteLater);
        previous->close(QWebSocketProtocol::CloseCode(gateway::kCloseKicked),
                        QString::number(kKicked));
        log(QStringLiteral("%1 replaced by a new sign-in").arg(userID));
    }
    // The token's generation is kept with the socket, so that later requests can be checked
    // against the user's current one.
    _online[userID] = Online{socket, checked.generation};
    log(QStringLiteral("%1 connected").arg(userID));
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket, userID](const QString &text) { onText(socket, userID, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { drop(socket); });
    // The sync call starts after the largest possible number because just its "maxSeq" is wanted
    // here. That gives the client a point to compare its own position with.
    const Json welcome = {{"push", "welcome"},
                          {"maxSeq", _im.sync(userID, INT64_MAX)["maxSeq"]},
                          {"user", _im.selfInfo(userID)}};
    socket->sendTextMessage(QString::fromStdString(welcome.dump()));
}

void Gateway::drop(QWebSocket *socket) {
    for (auto it = _online.begin(); it != _online.end(); ++it) {
        // Matched by socket and not by user, so the end of one connection cannot remove another
        // one from the table.
        if (it->second.socket != socket) continue;
        log(QStringLiteral("%1 disconnected").arg(it->first));
        _online.erase(it);
        break;
    }
    socket->deleteLater();
}

void Gateway::deliver(const std::vector<Push> &pushes) {
    for (const auto &p : pushes) {
        auto it = _online.find(p.userID);
        // A push for a user who is not connected is skipped and not kept here.
        if (it == _online.end()) continue;
        it->second.socket->sendTextMessage(QString::fromStdString(p.frame.dump()));
    }
}

void Gateway::closeRevoked(const QString &userID) {
    auto it = _online.find(userID);
    if (it == _online.end()) return;
    QWebSocket *socket = it->second.socket;
    // Removed and disconnected before the close, so no further request of this socket is handled
    // and drop() does not run for it.
    _online.erase(it);
    socket->disconnect(this);
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCode(gateway::kCloseRefused),
                  QString::number(kTokenInvalid));
    log(QStringLiteral("%1 closed: its tokens were revoked").arg(userID));
}

void Gateway::onText(QWebSocket *socket, const QString &self, const QString &text) {
    // Every request is checked against the account as it is now: a connection must not outlive
    // the revocation of its token, whatever way it came.
    auto online = _online.find(self);
    // If a user signed in with generation 3 and the store has moved on to 4, the next request ends
    // here unanswered.
    if (online == _online.end() || online->second.socket != socket ||
        !_im.tokenIsCurrent(self, online->second.generation)) {
        // Closes by user name, so it must first be sure that the entry is still this socket.
        // Otherwise it would cut off a newer connection of the same user.
        if (online != _online.end() && online->second.socket == socket) closeRevoked(self);
        return;
    }
    const Json request = parseJson(text.toStdString());
    std::vector<Push> pushes;
    Json reply;
    if (!request.is_object()) {
        // A frame that is no JSON object has no id to echo, so the reply carries null.
        reply = {{"id", nullptr}, {"ok", false}, {"code", kArgs}, {"msg", "malformed frame"}};
    } else {
        reply = handle(self, request, pushes);
    }
    // The reply goes first, so a client that is also among the receivers sees its answer before
    // the pushes.
    socket->sendTextMessage(QString::fromStdString(reply.dump()));
    deliver(pushes);
}

// Turns one request into one reply. Store calls that just change something return their pushes,
// which `run` collects, and their reply has null data. Sending a message and creating a group
// return data as well, so they are given `pushes` to fill directly.
Json Gateway::handle(const QString &self, const Json &request, std::vector<Push> &pushes) {
    // The id is echoed whatever its JSON type, so the client can match replies to requests; a
    // missing one becomes null.
    const Json id = request.contains("id") ? request["id"] : Json();
    const std::string op = textAt(request, "op").value_or(std::string());
    const Json &a = objectArg(request, "args");
    try {
        Json data;
        auto run = [&](std::vector<Push> p) {
            for (auto &x : p)
                pushes.push_back(std::move(x));
        };
        if (op == "getSelfUserInfo") {
            data = _im.selfInfo(self);
        } else if (op == "getUsersInfo") {
            data = _im.usersInfo(argList(a, "userIDList"));
        } else if (op == "setSelfInfo") {
            run(_im.setSelfInfo(self, a));
        } else if (op == "getAllConversationList") {
            data = _im.conversations(self);
        } else if (op == "getOneConversation") {
            data =
                _im.oneConversation(self, arg(a, "sourceID"), intAt(a, "sessionType").value_or(0));
        } else if (op == "getTotalUnreadMsgCount") {
            data = _im.totalUnread(self);
        } else if (op == "markConversationMessageAsRead") {
            run(_im.markRead(self, arg(a, "conversationID")));
        } else if (op == "setConversation") {
            const Json &req = objectArg(a, "req");
            // recvMsgOpt is handed on as an optional, without a default, so an absent setting can
            // be told from one set to 0.
            ConversationReq r{flagAt(req, "isPinned"), intAt(req, "recvMsgOpt")};
            run(_im.setConversation(self, arg(a, "conversationID"), r));
        } else if (op == "hideConversation") {
            run(_im.hideConversation(self, arg(a, "conversationID")));
        } else if (op == "clearConversationAndDeleteAllMsg") {
            run(_im.clearConversation(self, arg(a, "conversationID")));
        } else if (op == "sendMessage") {
            data = _im.send(self, objectArg(a, "message"), arg(a, "userID"), arg(a, "groupID"),
                            pushes);
        } else if (op == "revokeMessage") {
            run(_im.revoke(self, arg(a, "conversationID"), arg(a, "clientMsgID")));
        } else if (op == "deleteMessageFromLocalAndSvr" || op == "deleteMessageFromLocalStorage") {
            run(_im.deleteMessage(self, arg(a, "conversationID"), arg(a, "clientMsgID")));
        } else if (op == "getAdvancedHistoryMessageList" ||
                   op == "getAdvancedHistoryMessageListReverse") {
            // The two history requests differ in the last argument alone, which is true for the
            // reverse one. Without a count, 20 is asked for.
            data = _im.history(self, arg(a, "conversationID"), arg(a, "startClientMsgID"),
                               intAt(a, "count").value_or(20),
                               op == "getAdvancedHistoryMessageListReverse");
        } else if (op == "searchLocalMessages") {
            const Json &f = objectArg(a, "filter");
            // Stays empty when the filter has no list of types, and elements that are not integers
            // are passed over.
            std::vector<std::int64_t> types;
            if (auto it = f.find("messageTypeList"); it != f.end() && it->is_array())
                for (const auto &t : *it)
                    if (t.is_number_integer()) types.push_back(t.get<std::int64_t>());
            data = _im.search(self, arg(f, "conversationID"), argList(f, "keywordList"), types);
        } else if (op == "sync") {
            // Without "afterSeq" the sync starts from 0.
            data = _im.sync(self, intAt(a, "afterSeq").value_or(0));
        } else if (op == "getJoinedGroupList") {
            data = _im.joinedGroups(self);
        } else if (op == "getGroupsInfo") {
            data = _im.groupsInfo(self, argList(a, "groupIDList"));
        } else if (op == "getGroupMemberList") {
            // Without paging arguments this asks for 200 members from offset 0.
            data = _im.groupMembers(self, arg(a, "groupID"), intAt(a, "offset").value_or(0),
                                    intAt(a, "count").value_or(200));
        } else if (op == "getGroupMembersInfo") {
            data = _im.groupMembersInfo(self, arg(a, "groupID"), argList(a, "userIDList"));
        } else if (op == "createGroup") {
            data = _im.createGroup(self, objectArg(a, "groupInfo"), argList(a, "memberUserIDs"),
                                   pushes);
        } else if (op == "setGroupInfo") {
            run(_im.setGroupInfo(self, objectArg(a, "groupInfo")));
        } else if (op == "inviteUserToGroup") {
            run(_im.invite(self, arg(a, "groupID"), argList(a, "userIDList")));
        } else if (op == "quitGroup") {
            run(_im.quitGroup(self, arg(a, "groupID")));
        } else if (op == "dismissGroup") {
            run(_im.dismissGroup(self, arg(a, "groupID")));
        } else if (op == "getBlacklist") {
            data = _im.blacklist(self);
        } else if (op == "addBlacklist") {
            run(_im.addBlacklist(self, arg(a, "userID")));
        } else if (op == "removeBlacklist") {
            run(_im.removeBlacklist(self, arg(a, "userID")));
        } else {
            // Returned before any store call, so there are no pushes to clear.
            return Json{{"id", id}, {"ok", false}, {"code", kArgs}, {"msg", "unknown op"}};
        }
        return Json{{"id", id}, {"ok", true}, {"data", std::move(data)}};
    } catch (const ImError &e) {
        // A call that fills `pushes` directly may throw after adding some. They are dropped, so
        // that nobody is told of a request that failed.
        pushes.clear();
        return Json{{"id", id}, {"ok", false}, {"code", e.code}, {"msg", e.what()}};
    } catch (const std::exception &e) {
        // The details of other failures go to the log, while the client gets a general code and
        // text.
        pushes.clear();
        log(QStringLiteral("request %1 failed: %2")
                .arg(QString::fromStdString(op), QString::fromUtf8(e.what())));
        return Json{{"id", id}, {"ok", false}, {"code", 10002}, {"msg", "server error"}};
    }
}

} // namespace localstack
