/*
 * Serves room signalling on the loopback address, with plain HTTP checks and WebSocket upgrades
 * sharing one port. A new socket is watched until its request head is complete; then the path, the
 * token and the room's own admission rule decide whether it gets a short HTTP answer or is passed
 * to the WebSocket server. The checked claims wait in _admitted between those two steps, since the
 * WebSocket callback no longer sees the token. From there the socket becomes a SignalConnection
 * that resumes or joins a Room, which is opened on first use and erased once it reports itself
 * empty.
 */
#include "localstack/rooms/room_server.h"

#include "localstack/rooms/signal_connection.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace localstack::rooms {

namespace {

// A head may fill at most 16,384 bytes, the blank line that ends it included.
constexpr qint64 kMaxHeadBytes = 16 * 1024;

// The parts of a request head that routing and admission need; other headers are dropped.
struct Head {
    QByteArray method;
    QStringList segments;
    QUrlQuery query;
    QByteArray authorization;
    bool upgrade = false;
};

// Gives nothing until the blank line has arrived, so the caller can retry with more bytes. Missing
// parts of the request line come out empty instead of failing here, and are turned down later by
// the method and path checks.
std::optional<Head> parseHead(const QByteArray &data) {
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    const QList<QByteArray> lines = data.left(end).split('\n');
    Head h;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    h.method = first.value(0);
    const QUrl url(QString::fromLatin1(first.value(1)));
    // Empty parts are skipped, so "/rooms/blue/rtc" gives rooms, blue, rtc, and a doubled or
    // trailing slash changes nothing.
    h.segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    h.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "authorization") h.authorization = value;
        // The whole value must be "websocket", in any letter case; a list of protocols does not
        // count as an upgrade.
        if (name == "upgrade" && value.compare("websocket", Qt::CaseInsensitive) == 0)
            h.upgrade = true;
    }
    return h;
}

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

// Answers once and closes. disconnectFromHost lets the queued bytes go out first, so the body is
// not cut off.
void reply(QTcpSocket *socket, int status, const QByteArray &body) {
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                  "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

// The room named by the path: "rtc[/validate]" names none (the token's), and
// "rooms/<room>/rtc[/validate]" names one. False for any other path.
bool roomOfPath(const QStringList &segments, std::string &room, bool &validate) {
    // Works on a copy, taking parts off the end: rooms, blue, rtc, validate loses "validate", then
    // "rtc", and the two parts left name the room "blue".
    QStringList s = segments;
    validate = !s.isEmpty() && s.last() == QLatin1String("validate");
    if (validate) s.removeLast();
    if (s.isEmpty() || s.last() != QLatin1String("rtc")) return false;
    s.removeLast();
    if (s.isEmpty()) {
        room.clear();
        return true;
    }
    if (s.size() == 2 && s[0] == QLatin1String("rooms") && !s[1].isEmpty()) {
        room = s[1].toStdString();
        return true;
    }
    return false;
}

} // namespace

// Only _tcp ever listens. _ws gets its sockets through handleConnection, so each request passes
// the checks in onReadable before an upgrade. A clock supplied in the options replaces the system
// one when token expiry is judged.
RoomServer::RoomServer(RoomServerOptions options, MediaFactory media, QObject *parent)
    : QObject(parent), _options(std::move(options)), _media(std::move(media)),
      _signer(_options.secret), _tcp(new QTcpServer(this)),
      _ws(new QWebSocketServer(QStringLiteral("sarn rooms"), QWebSocketServer::NonSecureMode,
                               this)) {
    if (!_options.nowSeconds)
        _options.nowSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };
    QObject::connect(_tcp, &QTcpServer::newConnection, this, [this] { onTcpConnection(); });
    QObject::connect(_ws, &QWebSocketServer::newConnection, this, [this] { onWebSocket(); });
}

// Connections are built with a reference to their room, so they are destroyed while the rooms
// still exist.
RoomServer::~RoomServer() {
    _connections.clear();
    _rooms.clear();
}

// With port 0 the system picks a free port, which port() then reports.
void RoomServer::start() {
    if (!_tcp->listen(QHostAddress::LocalHost, _options.port))
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(_options.port));
}

quint16 RoomServer::port() const { return _tcp->serverPort(); }

// Ends the participants but leaves the map alone: rooms are erased through onEmpty or by the
// destructor, so this loop's iterators stay valid.
void RoomServer::shutdown() {
    for (auto &[name, room] : _rooms)
        room->closeAll(roomproto::SERVER_SHUTDOWN);
}

Room *RoomServer::room(const std::string &name) {
    auto it = _rooms.find(name);
    return it == _rooms.end() ? nullptr : it->second.get();
}

// Goes from identity to sid through the room, because connections are matched by sid. A
// participant waiting out its departure grace may have no connection left, and the answer is then
// false.
bool RoomServer::dropSignalling(const std::string &roomName, const std::string &identity) {
    Room *r = room(roomName);
    if (!r) return false;
    const auto info = r->infoOf(identity);
    if (!info) return false;
    for (auto &c : _connections)
        if (c->sid() == info->sid()) {
            c->drop();
            return true;
        }
    return false;
}

// Finds or opens the room. The map holds pointers, so the reference stays good while other rooms
// come and go, until this one is erased.
Room &RoomServer::roomFor(const std::string &name) {
    auto &slot = _rooms[name];
    if (!slot) {
        slot = std::make_unique<Room>(name, _options.limits, _media);
        slot->onEmpty = [this, name] {
            // Not inside the room's own timer: the room goes on the next turn of the loop.
            QTimer::singleShot(0, this, [this, name] {
                auto it = _rooms.find(name);
                // Looked up by name and tested again, since someone may have joined, or the room
                // may have gone, between the timer firing and this turn.
                if (it != _rooms.end() && it->second->empty()) {
                    qInfo().noquote()
                        << "rooms: closing empty room" << QString::fromStdString(name);
                    _rooms.erase(it);
                }
            });
        };
        qInfo().noquote() << "rooms: opened room" << QString::fromStdString(name);
    }
    return *slot;
}

// Verifies the token and fills claims only on success. An empty room name means the path named
// none, so the token's own room is accepted; with /rooms/blue/rtc, a token for "red" gets 403.
std::optional<JoinRefusal> RoomServer::check(const QByteArray &authorization,
                                             const std::string &room, RoomClaims &claims) const {
    if (!authorization.startsWith("Bearer ") || authorization.size() <= 7)
        return JoinRefusal{401, "missing access token"};
    const CheckedRoomToken checked =
        _signer.verify(authorization.mid(7).trimmed().toStdString(), _options.nowSeconds());
    switch (checked.verdict) {
    case RoomTokenVerdict::valid:
        break;
    case RoomTokenVerdict::expired:
        return JoinRefusal{401, "invalid token: token is expired"};
    case RoomTokenVerdict::badSignature:
        return JoinRefusal{401, "invalid token: signature is invalid"};
    case RoomTokenVerdict::malformed:
        return JoinRefusal{401, "invalid token: malformed"};
    }
    if (!room.empty() && room != checked.claims.room)
        return JoinRefusal{403, "the token is for another room"};
    if (!checked.claims.grants.roomJoin)
        return JoinRefusal{403, "the token does not allow joining"};
    claims = checked.claims;
    return std::nullopt;
}

void RoomServer::onTcpConnection() {
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = _tcp->nextPendingConnection()) {
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this,
                         [this, socket] { onReadable(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void RoomServer::onReadable(QTcpSocket *socket) {
    // Peeked, not read: an accepted upgrade hands the untouched bytes to the WebSocket server.
    const QByteArray peeked = socket->peek(kMaxHeadBytes);
    const std::optional<Head> head = parseHead(peeked);
    if (!head) {
        // A partial head below the limit just waits for the next readyRead; at the full 16,384
        // bytes without a blank line it is refused.
        if (peeked.size() >= kMaxHeadBytes) {
            QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            socket->readAll();
            reply(socket, 400, "request head too large");
        }
        return;
    }
    // The head is judged once; bytes arriving later must not run this again and answer twice.
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    std::string roomName;
    bool validate = false;
    // upgrade and validate must differ: /rtc needs a WebSocket upgrade and /rtc/validate must be a
    // plain GET. The other two pairings get 404.
    if (head->method != "GET" || !roomOfPath(head->segments, roomName, validate) ||
        head->upgrade == validate) {
        socket->readAll();
        reply(socket, 404, "not found");
        return;
    }
    RoomClaims claims;
    std::optional<JoinRefusal> refusal = check(head->authorization, roomName, claims);
    const bool reconnect = head->query.queryItemValue(QStringLiteral("reconnect")) == "1";
    const std::string sid = head->query.queryItemValue(QStringLiteral("sid")).toStdString();
    // A reconnect skips the admission test because its participant may still hold a place. A room
    // that does not exist yet has nothing to ask and is not opened here, so validating never
    // creates one.
    if (!refusal && !reconnect) {
        auto it = _rooms.find(claims.room);
        if (it != _rooms.end()) refusal = it->second->admits(claims);
    }
    if (refusal || validate) {
        socket->readAll();
        if (refusal)
            reply(socket, refusal->status, QByteArray::fromStdString(refusal->message));
        else
            reply(socket, 200, "success");
        return;
    }
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Recorded before the handover, because onWebSocket looks here for the claims that belong to
    // the new socket.
    _admitted.push_back({socket, claims, reconnect, sid});
    _ws->handleConnection(socket);
}

void RoomServer::onWebSocket() {
    while (QWebSocket *ws = _ws->nextPendingConnection()) {
        // Pending sockets are children of _ws; without a parent, this one is no longer deleted
        // along with it.
        ws->setParent(nullptr);
        ws->setMaxAllowedIncomingMessageSize(quint64(_options.maxMessageBytes));
        ws->setMaxAllowedIncomingFrameSize(quint64(_options.maxMessageBytes));
        // The upgrade this socket came from, by its peer's port (loopback only, so unique).
        auto it = std::find_if(_admitted.begin(), _admitted.end(), [ws](const Admitted &a) {
            return a.socket && a.socket->peerPort() == ws->peerPort();
        });
        _admitted.erase(std::remove_if(_admitted.begin(), _admitted.end(),
                                       [](const Admitted &a) { return !a.socket; }),
                        _admitted.end());
        if (it == _admitted.end()) {
            ws->abort();
            ws->deleteLater();
            continue;
        }
        const Admitted admitted = *it;
        _admitted.erase(it);
        Room &room = roomFor(admitted.claims.room);
        // The sid is still empty: the room needs the link in order to send its join response, and
        // the sid is known only after resume or join returns.
        auto connection =
            std::make_unique<SignalConnection>(ws, room, std::string(), room.limits().pingTimeoutS);
        SignalConnection *raw = connection.get();
        std::string sid;
        // A failed resume falls through to an ordinary join. With the default grace of 5,000 ms, a
        // client back after 6 seconds gets a new sid.
        if (admitted.reconnect && room.resume(admitted.sid, admitted.claims.identity, raw)) {
            sid = admitted.sid;
        } else {
            auto joined = room.join(admitted.claims, raw);
            // Still possible after onReadable let it through, as the room may have filled since,
            // and reconnects were not tested there. HTTP is over by now, so the refusal travels as
            // a leave message.
            if (auto *refused = std::get_if<JoinRefusal>(&joined)) {
                roomproto::SignalResponse leave;
                leave.mutable_leave()->set_reason(roomproto::JOIN_FAILURE);
                leave.mutable_leave()->set_action(roomproto::LeaveRequest::DISCONNECT);
                raw->send(leave);
                raw->close();
                qInfo().noquote() << "rooms: join refused:"
                                  << QString::fromStdString(refused->message);
            } else {
                sid = std::get<std::string>(joined);
            }
        }
        raw->setSid(sid);
        raw->onEnded = [this](SignalConnection *ended) {
            // Not inside the connection's own signal: it goes on the next turn of the loop.
            QTimer::singleShot(0, this, [this, ended] {
                // The pointer is only compared, not followed; erasing the entry destroys the
                // connection.
                _connections.erase(std::remove_if(_connections.begin(), _connections.end(),
                                                  [ended](auto &c) { return c.get() == ended; }),
                                   _connections.end());
            });
        };
        // Moving the owner leaves the object in place, so the raw link given to the room still
        // points at it.
        _connections.push_back(std::move(connection));
    }
}

} // namespace localstack::rooms
