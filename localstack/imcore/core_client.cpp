/*
 * Runs the client side of the IM core: it takes named calls with JSON arguments, answers some
 * locally and sends the others over one WebSocket to the gateway, and reports answers and events
 * through a single output callback. A call carries its id from `handle` through `remote` and
 * `request` into a map of waiting callbacks, which `onFrame` looks up when the reply frame
 * arrives. The login status, the socket pointer and the pending login id together decide how a
 * closed connection is reported and whether it is retried. initSDK must come before login, and the
 * session counts as signed in only once the gateway's welcome push has arrived. Files named in an
 * outgoing message are uploaded over HTTP first, and their URLs are written into the message
 * before it is sent.
 */
#include "localstack/imcore/core_client.h"

#include "localstack/common/gateway_protocol.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>

namespace localstack {

using namespace imcodes;

namespace {

// Waits before successive attempts; the last one repeats, giving 300, 1000, 2000, 3000, 3000 ms
// and so on until a welcome resets the count.
constexpr int kReconnectStepsMs[] = {300, 1000, 2000, 3000};

// Methods answered by the gateway, and how their answer is handed back.
enum class Kind { record, raw, none };
// Also the list of what may be forwarded: `handle` rejects a name that is not found here.
// sendMessage is absent because it has to pass through the upload steps first.
const std::map<std::string, Kind> &remoteMethods() {
    static const std::map<std::string, Kind> methods = {
        {"getSelfUserInfo", Kind::record},
        {"getUsersInfo", Kind::record},
        {"setSelfInfo", Kind::none},
        {"getAllConversationList", Kind::record},
        {"getOneConversation", Kind::record},
        {"getTotalUnreadMsgCount", Kind::raw},
        {"markConversationMessageAsRead", Kind::none},
        {"setConversation", Kind::none},
        {"hideConversation", Kind::none},
        {"clearConversationAndDeleteAllMsg", Kind::none},
        {"revokeMessage", Kind::none},
        {"deleteMessageFromLocalAndSvr", Kind::none},
        {"deleteMessageFromLocalStorage", Kind::none},
        {"getAdvancedHistoryMessageList", Kind::record},
        {"getAdvancedHistoryMessageListReverse", Kind::record},
        {"searchLocalMessages", Kind::record},
        {"getJoinedGroupList", Kind::record},
        {"getGroupsInfo", Kind::record},
        {"getGroupMemberList", Kind::record},
        {"getGroupMembersInfo", Kind::record},
        {"createGroup", Kind::record},
        {"setGroupInfo", Kind::none},
        {"inviteUserToGroup", Kind::none},
        {"quitGroup", Kind::none},
        {"dismissGroup", Kind::none},
        {"getBlacklist", Kind::record},
        {"addBlacklist", Kind::none},
        {"removeBlacklist", Kind::none},
    };
    return methods;
}

// Calls that only register listeners or hints; nothing to do beyond answering.
bool isLocalNoop(const std::string &m) {
    return m == "setAdvancedMsgListener" || m == "setConversationListener" ||
           m == "setGroupListener" || m == "setAppBadge" || m == "setUserListener" ||
           m == "setFriendListener";
}

// Host names are not resolved, so apart from "localhost" only a literal loopback address passes
// without encryption. An empty URL has no scheme and is refused, which makes both addresses
// mandatory in initSDK.
bool loopbackOrSecure(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("wss") || scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("ws") && scheme != QLatin1String("http")) return false;
    if (url.host().toLower() == QLatin1String("localhost")) return true;
    QHostAddress address;
    return address.setAddress(url.host()) && address.isLoopback();
}

} // namespace

CoreClient::CoreClient(Out out, QObject *parent) : QObject(parent), _out(std::move(out)) {}

CoreClient::~CoreClient() {
    // The signals are cut before the abort, so that closing the socket cannot call `onClosed` on
    // an object that is being destroyed.
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
}

// The second argument of `_out` is 0 for a result, 1 for a failure and 2 for an event. A record is
// encoded twice, as a JSON string holding JSON text: {"a":1} goes out as "{\"a\":1}". A raw value
// is encoded once, so the count 3 goes out as 3.
void CoreClient::answer(std::int64_t id, const Json &value, Reply kind) {
    switch (kind) {
    case Reply::record:
        _out(id, 0, Json(value.dump()).dump());
        break;
    case Reply::raw:
        _out(id, 0, value.dump());
        break;
    case Reply::none:
        _out(id, 0, "null");
        break;
    }
}

void CoreClient::fail(std::int64_t id, int code, const std::string &msg) {
    _out(id, 1, Json{{"code", code}, {"msg", msg}}.dump());
}

// Events belong to no call and carry id 0. The members of `extra` are placed beside "type" in the
// arguments, so an `extra` with its own "type" would replace it.
void CoreClient::emitEvent(const char *listener, const std::string &type, Json extra) {
    Json args = Json{{"type", type}};
    for (auto &[k, v] : extra.items())
        args[k] = v;
    _out(0, 2, Json{{"method", listener}, {"arguments", std::move(args)}}.dump());
}

// Tries the handlers in a fixed order: connection calls, local answers, message creation, sending,
// and last the table of remote methods. Arguments that do not parse to an object are treated as an
// empty one, so the checks for required fields report them.
void CoreClient::handle(std::int64_t id, const std::string &method, const std::string &text) {
    Json args = parseJson(text);
    if (!args.is_object()) args = Json::object();
    args.erase("operationID");
    args.erase("ManagerName");

    if (method == "initSDK") {
        const QString api = QString::fromStdString(textAt(args, "apiAddr").value_or(""));
        const QString ws = QString::fromStdString(textAt(args, "wsAddr").value_or(""));
        // The token travels in the gateway URL and the upload header: never in the clear to
        // another machine.
        if (!loopbackOrSecure(QUrl(api)) || !loopbackOrSecure(QUrl(ws)))
            return fail(id, kArgs, "plain http and ws only to a loopback host");
        _apiAddr = api;
        _wsAddr = ws;
        return answer(id, true, Reply::raw);
    }
    if (method == "login") return login(id, args);
    if (method == "logout") return logout(id);
    if (method == "getLoginStatus") return answer(id, _status, Reply::raw);
    if (method == "networkStatusChanged") {
        // Cuts short the wait between two attempts when the network comes back. With a socket
        // already present, or no retry waiting, there is nothing to speed up.
        if (_status == kLoggedIn && !_socket && _reconnect && _reconnect->isActive()) {
            _reconnect->stop();
            connectSocket();
        }
        return answer(id, nullptr, Reply::none);
    }
    if (isLocalNoop(method)) return answer(id, nullptr, Reply::none);
    if (method == "uploadFile") return uploadFile(id, args);
    if (method == "getConversationIDBySessionType") {
        const QString source = QString::fromStdString(textAt(args, "sourceID").value_or(""));
        const std::int64_t type = intAt(args, "sessionType").value_or(0);
        if (source.isEmpty() || _userID.isEmpty()) return fail(id, kArgs, "sourceID missing");
        if (type == 3) return answer(id, ("sg_" + source).toStdString(), Reply::raw);
        if (type != 1) return fail(id, kArgs, "unknown session type");
        // Sorting the two ids gives both partners the same conversation id: user u2 opening a chat
        // with u1, and u1 opening one with u2, both get si_u1_u2. A group g1 simply becomes sg_g1.
        const QString a = std::min(source, _userID), b = std::max(source, _userID);
        return answer(id, ("si_" + a + '_' + b).toStdString(), Reply::raw);
    }
    bool created = false;
    // `created` tells whether the method was one that builds a message. Only then is the result
    // answered; otherwise the dispatch goes on.
    Json message = createMessage(method, args, created);
    if (created) return answer(id, message, Reply::record);
    if (method == "sendMessage") return sendMessage(id, args);

    auto remoteIt = remoteMethods().find(method);
    if (remoteIt == remoteMethods().end()) return fail(id, kArgs, "unknown method " + method);
    const Reply reply = remoteIt->second == Kind::record ? Reply::record
                        : remoteIt->second == Kind::raw  ? Reply::raw
                                                         : Reply::none;
    remote(id, method, std::move(args), reply);
}

// --- connection ------------------------------------------------------------------------------

void CoreClient::login(std::int64_t id, const Json &args) {
    const QString user = QString::fromStdString(textAt(args, "userID").value_or(""));
    const QString token = QString::fromStdString(textAt(args, "token").value_or(""));
    if (_wsAddr.isEmpty()) return fail(id, kNotSignedIn, "initSDK first");
    if (user.isEmpty() || token.isEmpty()) return fail(id, kArgs, "userID and token required");
    if (_status != kLoggedOut) return fail(id, 10102, "already signed in");
    _userID = user;
    _token = token;
    _status = kLoggingIn;
    // Set before connecting, because `onClosed` uses it to tell a failed sign-in, which is
    // answered and not retried, from a lost session, which is.
    _pendingLogin = id;
    // Makes the next welcome count as a first connection, which takes over the server's sequence
    // number instead of asking for missed messages.
    _everConnected = false;
    _attempt = 0;
    emitEvent("connectListener", "onConnecting");
    connectSocket();
}

void CoreClient::logout(std::int64_t id) {
    // Comes first, so that a callback run below which makes a follow-up request is refused as not
    // signed in.
    _status = kLoggedOut;
    if (_reconnect) _reconnect->stop();
    if (_socket) {
        QWebSocket *s = _socket;
        _socket = nullptr;
        // After this `onClosed` no longer hears of the socket, so a deliberate sign-out raises no
        // connection event and no retry.
        s->disconnect(this);
        s->close();
        s->deleteLater();
    }
    // Moved out before the callbacks run, since a callback may call `request` again and must not
    // alter the map being walked.
    auto pending = std::move(_requests);
    _requests.clear();
    for (auto &[rid, done] : pending)
        done(Json{{"ok", false}, {"code", kNotSignedIn}, {"msg", "signed out"}});
    if (_pendingLogin) {
        fail(*_pendingLogin, kNotSignedIn, "signed out");
        _pendingLogin.reset();
    }
    _userID.clear();
    _token.clear();
    _knownConversations.clear();
    answer(id, nullptr, Reply::none);
}

void CoreClient::connectSocket() {
    // Keeps to one socket at a time; the retry timer and networkStatusChanged may both ask for
    // one.
    if (_socket) return;
    _socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _socket->setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
    connect(_socket, &QWebSocket::textMessageReceived, this, &CoreClient::onFrame);
    connect(_socket, &QWebSocket::disconnected, this, &CoreClient::onClosed);
    QUrl url(_wsAddr + QLatin1String(gateway::kPath));
    // Both values are percent-encoded so that a reserved character inside a token cannot end the
    // parameter: "a&b" travels as "a%26b".
    url.setQuery(QStringLiteral("userID=") + QString::fromLatin1(QUrl::toPercentEncoding(_userID)) +
                 QStringLiteral("&token=") + QString::fromLatin1(QUrl::toPercentEncoding(_token)));
    _socket->open(url);
}

// Decides what a lost connection means. A kick or a refusal ends the session, a failure during
// sign-in fails that login call, and only the loss of an established session leads to a retry.
void CoreClient::onClosed() {
    QWebSocket *s = _socket;
    if (!s) return;
    // Cleared before the waiting callbacks run, so a follow-up request made by one of them fails
    // at once with kNetwork. `connectSocket` also needs it null to open the next socket.
    _socket = nullptr;
    const int closeCode = int(s->closeCode());
    bool ok = false;
    const int reason = s->closeReason().toInt(&ok);
    // Deferred, because this slot runs inside a signal of that same socket.
    s->deleteLater();

    auto pending = std::move(_requests);
    _requests.clear();
    for (auto &[rid, done] : pending)
        done(Json{{"ok", false}, {"code", kNetwork}, {"msg", "connection lost"}});

    if (closeCode == gateway::kCloseKicked) {
        _status = kLoggedOut;
        emitEvent("connectListener", "onKickedOffline");
        return;
    }
    // A refusal counts only when its reason is a number, the IM error code. Close code 4001 with
    // reason "1501" fails a pending login with 1501, or raises onUserTokenExpired when an existing
    // session was reconnecting; other numbers raise onUserTokenInvalid. A reason that is not a
    // number is handled below as a network failure.
    if (closeCode == gateway::kCloseRefused && ok) {
        _status = kLoggedOut;
        if (_pendingLogin) {
            fail(*_pendingLogin, reason, "token refused");
            _pendingLogin.reset();
            return;
        }
        emitEvent("connectListener",
                  reason == kTokenExpired ? "onUserTokenExpired" : "onUserTokenInvalid");
        return;
    }
    if (_pendingLogin) {
        _status = kLoggedOut;
        fail(*_pendingLogin, kNetwork, "cannot reach the IM gateway");
        _pendingLogin.reset();
        emitEvent("connectListener", "onConnectFailed",
                  Json{{"errCode", kNetwork}, {"errMsg", "cannot reach the IM gateway"}});
        return;
    }
    // The status stays kLoggedIn through the retries, which is how the timer knows that the
    // session is still wanted.
    if (_status != kLoggedIn) return;
    emitEvent("connectListener", "onConnectFailed",
              Json{{"errCode", kNetwork}, {"errMsg", "connection lost"}});
    scheduleReconnect();
}

// The timer is made once and reused. It is single-shot: each further attempt is scheduled by the
// `onClosed` of the one before.
void CoreClient::scheduleReconnect() {
    if (!_reconnect) {
        _reconnect = new QTimer(this);
        _reconnect->setSingleShot(true);
        connect(_reconnect, &QTimer::timeout, this, [this] {
            if (_status != kLoggedIn) return;
            emitEvent("connectListener", "onConnecting");
            connectSocket();
        });
    }
    const int steps = int(std::size(kReconnectStepsMs));
    // The index stops at the last step: `_attempt` 0 waits 300 ms, while 3 and 7 both wait 3000
    // ms.
    _reconnect->start(kReconnectStepsMs[std::min(_attempt, steps - 1)]);
    ++_attempt;
}

void CoreClient::onFrame(const QString &text) {
    const Json frame = parseJson(text.toStdString());
    if (!frame.is_object()) return;
    if (frame.contains("push")) return onPush(frame);
    auto id = intAt(frame, "id");
    if (!id) return;
    auto it = _requests.find(*id);
    // An answer nobody waits for any more is dropped, such as one whose request was already
    // failed.
    if (it == _requests.end()) return;
    // Taken out of the map before it runs, so the callback can issue new requests and cannot be
    // called a second time for the same id.
    auto done = std::move(it->second);
    _requests.erase(it);
    done(frame);
}

// Completes a sign-in or a reconnect. The status is set and the pending login cleared before the
// sync starts, because `request` refuses to send otherwise.
void CoreClient::onWelcome(const Json &frame) {
    _self = frame.value("user", Json::object());
    // Read before the flag is set, or the first connection would look like a reconnect.
    const bool reconnect = _everConnected;
    _everConnected = true;
    _attempt = 0;
    _status = kLoggedIn;
    if (_pendingLogin) {
        answer(*_pendingLogin, nullptr, Reply::none);
        _pendingLogin.reset();
    }
    // A reconnect keeps the client's own number. If it last saw 41 and the server now stands at
    // 45, the sync must ask from 41, or the messages in between would be skipped.
    if (!reconnect) _maxSeq = intAt(frame, "maxSeq").value_or(0);
    emitEvent("connectListener", "onConnectSuccess");
    emitEvent("conversationListener", "onSyncServerStart", Json{{"data", true}});
    if (reconnect) return syncAfterReconnect();
    emitEvent("conversationListener", "onSyncServerFinish", Json{{"data", true}});
}

// Messages that arrived while the connection was down, then the conversation list as it is now.
void CoreClient::syncAfterReconnect() {
    // The list is requested from inside the first callback, so missed messages are reported before
    // the conversation changes. It is requested even when the sync failed, and onSyncServerFinish
    // is raised either way, so a listener that saw the start also sees the end.
    request("sync", Json{{"afterSeq", _maxSeq}}, [this](const Json &frame) {
        if (frame.value("ok", false)) {
            const Json &data = frame["data"];
            for (const auto &m : data.value("messages", Json::array())) {
                _maxSeq = std::max(_maxSeq, intAt(m, "seq").value_or(0));
                emitEvent("advancedMsgListener", "onRecvNewMessage",
                          Json{{"data", {{"message", m.dump()}}}});
            }
        }
        request("getAllConversationList", Json::object(), [this](const Json &list) {
            if (list.value("ok", false)) {
                Json fresh = Json::array(), changed = Json::array();
                for (const auto &c : list["data"]) {
                    // The insert succeeds only for an id not met before in this session, which
                    // sorts the conversation into the new ones; one already known goes to the
                    // changed ones.
                    const std::string cid = c.value("conversationID", std::string());
                    (_knownConversations.insert(cid).second ? fresh : changed).push_back(c);
                }
                if (!fresh.empty())
                    emitEvent("conversationListener", "onNewConversation",
                              Json{{"data", fresh.dump()}});
                if (!changed.empty())
                    emitEvent("conversationListener", "onConversationChanged",
                              Json{{"data", changed.dump()}});
            }
            emitEvent("conversationListener", "onSyncServerFinish", Json{{"data", true}});
        });
    });
}

// Turns gateway pushes into listener events, with records passed on as JSON text inside "data". An
// unknown kind is ignored. "kicked" has no branch here, as `onClosed` handles a kick by its close
// code.
void CoreClient::onPush(const Json &frame) {
    const std::string kind = frame.value("push", std::string());
    if (kind == "welcome") return onWelcome(frame);
    if (kind == gateway::kPushMessage) {
        const Json &m = frame["message"];
        // Never moves backwards, so a message with a lower or missing seq does not widen the range
        // that the next sync asks for.
        _maxSeq = std::max(_maxSeq, intAt(m, "seq").value_or(0));
        emitEvent("advancedMsgListener", "onRecvNewMessage",
                  Json{{"data", {{"message", m.dump()}}}});
    } else if (kind == gateway::kPushConversations) {
        Json fresh = Json::array(), changed = Json::array();
        for (const auto &c : frame.value("list", Json::array())) {
            const std::string cid = c.value("conversationID", std::string());
            (_knownConversations.insert(cid).second ? fresh : changed).push_back(c);
        }
        if (!fresh.empty())
            emitEvent("conversationListener", "onNewConversation", Json{{"data", fresh.dump()}});
        if (!changed.empty())
            emitEvent("conversationListener", "onConversationChanged",
                      Json{{"data", changed.dump()}});
        emitEvent("conversationListener", "onTotalUnreadMessageCountChanged",
                  Json{{"data", intAt(frame, "total").value_or(0)}});
    } else if (kind == gateway::kPushReadReceipt) {
        emitEvent("advancedMsgListener", "onRecvC2CReadReceipt",
                  Json{{"data", {{"msgReceiptList", frame.value("list", Json::array()).dump()}}}});
    } else if (kind == gateway::kPushRevoked) {
        emitEvent("advancedMsgListener", "onNewRecvMessageRevoked",
                  Json{{"data", {{"messageRevoked", frame.value("info", Json::object()).dump()}}}});
    } else if (kind == gateway::kPushGroup) {
        const std::string what = frame.value("kind", std::string());
        // Any kind other than added or deleted is reported as a change.
        const char *type = what == "added"     ? "onJoinedGroupAdded"
                           : what == "deleted" ? "onJoinedGroupDeleted"
                                               : "onGroupInfoChanged";
        emitEvent("groupListener", type,
                  Json{{"data", frame.value("group", Json::object()).dump()}});
    } else if (kind == gateway::kPushSelf) {
        _self = frame.value("user", Json::object());
        emitEvent("userListener", "onSelfInfoUpdated", Json{{"data", _self.dump()}});
    }
}

// --- requests --------------------------------------------------------------------------------

void CoreClient::request(const std::string &op, Json args, std::function<void(const Json &)> done) {
    if (!_socket || _status != kLoggedIn || _pendingLogin) {
        done(Json{{"ok", false},
                  {"code", _status == kLoggedOut ? kNotSignedIn : kNetwork},
                  {"msg", _status == kLoggedOut ? "not signed in" : "not connected"}});
        return;
    }
    const std::int64_t rid = ++_nextRequest;
    // Stored under its id before the frame is sent, so that `onFrame` can find it when the answer
    // comes.
    _requests[rid] = std::move(done);
    const Json frame = {{"id", rid}, {"op", op}, {"args", std::move(args)}};
    _socket->sendTextMessage(QString::fromStdString(frame.dump()));
}

void CoreClient::remote(std::int64_t callId, const std::string &op, Json args, Reply reply,
                        std::function<void(const Json &)> then) {
    // A frame without "ok" counts as failed, and one without a code is reported as kNetwork.
    // `then`, when given, sees the data before the caller gets its answer; missing data is passed
    // on as null.
    request(op, std::move(args), [this, callId, reply, then](const Json &frame) {
        if (!frame.value("ok", false))
            return fail(callId, int(intAt(frame, "code").value_or(kNetwork)),
                        frame.value("msg", std::string("failed")));
        const Json data = frame.contains("data") ? frame["data"] : Json();
        if (then) then(data);
        answer(callId, data, reply);
    });
}

// --- sending and uploads ---------------------------------------------------------------------

namespace {

// A local file of a message that still needs its URL: where its path is and where the URL goes.
struct FileSlot {
    std::string elem;
    std::string pathKey;
    std::vector<std::string> urlKeys;
    std::string sizeKey;
};

// Lists the files still to be uploaded: those with a local path but no URL yet. A video message
// with both paths set and no URLs yields two slots, one for the video and one for its snapshot. An
// element that already has its URL is left alone, so it is not uploaded again.
std::vector<FileSlot> pendingFiles(const Json &m) {
    const FileSlot slots[] = {
        {"soundElem", "soundPath", {"sourceUrl"}, "dataSize"},
        {"videoElem", "videoPath", {"videoUrl"}, "videoSize"},
        {"videoElem", "snapshotPath", {"snapshotUrl"}, "snapshotSize"},
        {"fileElem", "filePath", {"sourceUrl"}, "fileSize"},
    };
    std::vector<FileSlot> out;
    for (const auto &s : slots) {
        auto e = m.find(s.elem);
        if (e == m.end() || !e->is_object()) continue;
        if (textAt(*e, s.pathKey.c_str()).value_or("").empty()) continue;
        if (!textAt(*e, s.urlKeys.front().c_str()).value_or("").empty()) continue;
        out.push_back(s);
    }
    // Pictures are checked apart because their URL sits one level deeper, in the sourcePicture
    // object.
    auto pic = m.find("pictureElem");
    if (pic != m.end() && pic->is_object() && !textAt(*pic, "sourcePath").value_or("").empty()) {
        const auto src = pic->find("sourcePicture");
        const bool hasUrl =
            src != pic->end() && src->is_object() && !textAt(*src, "url").value_or("").empty();
        if (!hasUrl) out.push_back({"pictureElem", "sourcePath", {"url"}, "size"});
    }
    return out;
}

} // namespace

// Uploads the files one after another and sends the message once no slot is left. The message and
// the slots are held by shared pointers because the uploads finish long after this function has
// returned.
void CoreClient::sendMessage(std::int64_t id, const Json &args) {
    auto message = std::make_shared<Json>(args.value("message", Json::object()));
    auto slots = std::make_shared<std::vector<FileSlot>>(pendingFiles(*message));
    const Json target = {{"userID", textAt(args, "userID").value_or("")},
                         {"groupID", textAt(args, "groupID").value_or("")}};
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, id, message, slots, target, step] {
        if (slots->empty()) {
            Json sendArgs = target;
            sendArgs["message"] = *message;
            remote(id, "sendMessage", std::move(sendArgs), Reply::record);
            *step = nullptr; // breaks the cycle through the captured pointer
            return;
        }
        // Slots are taken from the back, so a video's snapshot goes up before the video itself.
        const FileSlot slot = slots->back();
        slots->pop_back();
        const QString path =
            QString::fromStdString((*message)[slot.elem].value(slot.pathKey, std::string()));
        upload(path, [this, id, message, slot, step](QString url, qint64 size, QString error) {
            if (!error.isEmpty()) {
                // One failed upload fails the whole call, and the message is not sent at all.
                fail(id, kArgs, error.toStdString());
                *step = nullptr;
                return;
            }
            Json &elem = (*message)[slot.elem];
            if (slot.elem == "pictureElem") {
                // Only one file is uploaded, so all three picture sizes get the same URL and byte
                // count.
                for (const char *r : {"sourcePicture", "bigPicture", "snapshotPicture"}) {
                    if (!elem.contains(r) || !elem[r].is_object()) elem[r] = Json::object();
                    elem[r]["url"] = url.toStdString();
                    elem[r]["size"] = size;
                }
            } else {
                for (const auto &k : slot.urlKeys)
                    elem[k] = url.toStdString();
                elem[slot.sizeKey] = size;
            }
            (*step)();
        });
    };
    (*step)();
}

void CoreClient::uploadFile(std::int64_t id, const Json &args) {
    const QString path = QString::fromStdString(textAt(args, "filePath").value_or(""));
    upload(path, [this, id](QString url, qint64, QString error) {
        if (!error.isEmpty()) return fail(id, kArgs, error.toStdString());
        answer(id, Json{{"url", url.toStdString()}}, Reply::record);
    });
}

// Calls `done` with a URL and size, or with a non-empty error text, which is what callers test.
// The early failures call it before this function returns. The file is read into memory as a
// whole, which the size limit keeps bounded.
void CoreClient::upload(const QString &path, std::function<void(QString, qint64, QString)> done) {
    if (_status != kLoggedIn) return done({}, 0, QStringLiteral("not signed in"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return done({}, 0, QStringLiteral("cannot read the file"));
    if (file.size() > kMaxUpload) return done({}, 0, QStringLiteral("file too large"));
    const QByteArray data = file.readAll();
    if (!_net) _net = new QNetworkAccessManager(this);
    QUrl url(_apiAddr + QStringLiteral("/v1/files"));
    // Only the file name is sent, not the folder it lies in.
    url.setQuery(QStringLiteral("name=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).fileName())));
    QNetworkRequest req(url);
    req.setRawHeader("Authorization", "Bearer " + _token.toLatin1());
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    QNetworkReply *reply = _net->put(req, data);
    // With `this` as context, the handler is dropped once the client is destroyed, so `done`
    // cannot reach a client that is gone.
    connect(reply, &QNetworkReply::finished, this, [reply, done, size = data.size()] {
        reply->deleteLater();
        const Json body = parseJson(reply->readAll().toStdString());
        const auto url = textAt(body, "url");
        // A reply without a "url" text counts as a failure even when the transfer itself
        // succeeded.
        if (reply->error() != QNetworkReply::NoError || !url)
            return done({}, 0, QStringLiteral("upload failed"));
        done(QString::fromStdString(*url), size, {});
    });
}

} // namespace localstack
