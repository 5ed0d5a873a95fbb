/*
 * Serves plain HTTP and WebSocket clients on one local port and records what they send. Each TCP
 * connection waits until its request head is complete, then is answered as HTTP or treated as an
 * upgrade according to the set mode. Accepted upgrades pass to a QWebSocketServer that does not
 * listen itself, and `onWebSocket` numbers them and sends the greeting. Frames are decoded, logged
 * and, for pings, answered. The send helpers use the newest open connection, except `sendTo`,
 * which takes a connection number. It all runs on the event loop, so tests must pump it.
 */
#include "testing/fake_room_server.h"

#include "testing/fake_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace testing_support {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The response promises to close the connection. disconnectFromHost sends the pending bytes first,
// so the body is not cut off.
void writeResponse(QTcpSocket *socket, int status, const QByteArray &body) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reasonPhrase(status) +
                     "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(out);
    socket->disconnectFromHost();
}

// Parses the request head; none until the blank line that ends it has arrived.
std::optional<FakeRoomRequest> parseHead(const QByteArray &data) {
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    // Splitting at the newline leaves a carriage return on each line, which `trimmed` removes.
    const QList<QByteArray> lines = data.left(end).split('\n');
    FakeRoomRequest r;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    // For "GET /a?b=1 HTTP/1.1" the target is "/a?b=1", giving path "/a" and query "b=1". `value`
    // yields an empty array where a part is missing, so a malformed line does not go out of range.
    const QByteArray target = first.value(1);
    const qsizetype q = target.indexOf('?');
    r.path = QString::fromLatin1(q < 0 ? target : target.left(q));
    r.rawQuery = q < 0 ? QString() : QString::fromLatin1(target.mid(q + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon or with an empty name.
        if (colon <= 0) continue;
        r.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return r;
}

} // namespace

// Header names ignore case, and the first match wins when a name is repeated.
std::optional<QByteArray> FakeRoomRequest::header(const QByteArray &name) const {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return std::nullopt;
}

FakeRoomServer::FakeRoomServer()
    : _tcp(new QTcpServer(this)), _ws(new QWebSocketServer(QStringLiteral("fake room"),
                                                           QWebSocketServer::NonSecureMode, this)) {
    QObject::connect(_tcp, &QTcpServer::newConnection, this, [this] { onTcpConnection(); });
    QObject::connect(_ws, &QWebSocketServer::newConnection, this, [this] { onWebSocket(); });
    // Port 0 lets the system pick a free port, so servers in parallel tests do not collide. Read
    // it back through `port`.
    _tcp->listen(QHostAddress::LocalHost, 0);
}

FakeRoomServer::~FakeRoomServer() {
    for (auto &s : _sockets)
        if (s) s->abort();
}

quint16 FakeRoomServer::port() const { return _tcp->serverPort(); }

// The port is filled in before the path, so a percent sequence inside the path is not taken for a
// placeholder.
QString FakeRoomServer::wsUrl(const QString &path) const {
    return QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(path);
}

QString FakeRoomServer::httpUrl(const QString &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

// The mode is read when an upgrade request arrives, so connections already handled or held are
// unaffected.
void FakeRoomServer::setUpgrade(Upgrade mode, int refuseStatus, QByteArray refuseBody) {
    _upgradeMode = mode;
    _refuseStatus = refuseStatus;
    _refuseBody = std::move(refuseBody);
}

// A second reply for the same path replaces the first. The query string plays no part in the
// match.
void FakeRoomServer::onHttp(const QString &path, FakeRoomHttpReply reply) {
    _replies[path] = std::move(reply);
}

void FakeRoomServer::sendOnConnect(const roomproto::SignalResponse &response) {
    _onConnect.push_back(response);
}

void FakeRoomServer::clearReceived() {
    _received.clear();
    _textReceived.clear();
}

int FakeRoomServer::openConnections() const {
    int n = 0;
    for (const auto &s : _sockets)
        if (s && s->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

void FakeRoomServer::onTcpConnection() {
    while (QTcpSocket *socket = _tcp->nextPendingConnection()) {
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this,
                         [this, socket] { onTcpReadable(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Runs on each arrival of bytes until the head is whole. The peek limit means a head longer than
// 64 KiB is not recognised.
void FakeRoomServer::onTcpReadable(QTcpSocket *socket) {
    // Peeked, not read: an accepted upgrade hands the untouched bytes to the WebSocket server.
    const std::optional<FakeRoomRequest> head = parseHead(socket->peek(64 * 1024));
    if (!head) return;
    // One request is handled per connection. Bytes that come later must not be parsed as a new
    // head, and after an upgrade they belong to the WebSocket.
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const auto upgrade = head->header("Upgrade");
    if (upgrade && upgrade->compare("websocket", Qt::CaseInsensitive) == 0) {
        _upgrades.push_back(*head);
        switch (_upgradeMode) {
        case Upgrade::accept:
            // The WebSocket takes over this socket, so the deletion set up in `onTcpConnection`
            // must be undone before the handover.
            QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            _ws->handleConnection(socket);
            return;
        case Upgrade::refuse:
            socket->readAll();
            writeResponse(socket, _refuseStatus, _refuseBody);
            return;
        // The socket stays open with its bytes unread, so the client sees a handshake that gets no
        // answer.
        case Upgrade::silent:
            return;
        case Upgrade::hold:
            // Held as a guarded pointer, because the socket is deleted if the client gives up
            // before the release.
            _held.emplace_back(socket);
            return;
        }
    }
    socket->readAll();
    _httpRequests.push_back(*head);
    const auto it = _replies.find(head->path);
    if (it == _replies.end()) {
        writeResponse(socket, 404, "not found");
        return;
    }
    // The request is logged, but the client is left waiting for a reply.
    if (it->second.silent) return;
    writeResponse(socket, it->second.status, it->second.body);
}

void FakeRoomServer::onWebSocket() {
    while (QWebSocket *ws = _ws->nextPendingConnection()) {
        ws->setParent(this);
        ++_accepted;
        // Entries are not removed when a connection closes; their pointer just becomes null. That
        // keeps the index equal to the connection number, which `sendTo` relies on.
        _sockets.emplace_back(ws);
        const int connection = _accepted - 1;
        QObject::connect(
            ws, &QWebSocket::binaryMessageReceived, this,
            [this, ws, connection](const QByteArray &bytes) { onFrame(bytes, ws, connection); });
        QObject::connect(ws, &QWebSocket::textMessageReceived, this,
                         [this](const QString &text) { _textReceived.push_back(text); });
        QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
        // A connect script replaces the fixed greeting rather than adding to it. It receives the
        // number of the connection, 0 for the first.
        const auto greeting = _connectScript ? _connectScript(connection) : _onConnect;
        for (const auto &r : greeting)
            ws->sendBinaryMessage(QByteArray::fromStdString(r.SerializeAsString()));
    }
}

void FakeRoomServer::onFrame(const QByteArray &bytes, QWebSocket *from, int connection) {
    roomproto::SignalRequest request;
    // Bytes that do not parse as a request are dropped without being logged.
    if (!request.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) return;
    _received.push_back(request);
    _receivedFrom.push_back(connection);
    // Pings are logged even when automatic answers are off, so a test can watch them time out.
    if (!_autoPong) return;
    roomproto::SignalResponse answer;
    // The two ping forms have different answers: the plain one gets its value echoed, the other
    // gets its timestamp back in a pong response.
    if (request.has_ping()) {
        answer.set_pong(request.ping());
    } else if (request.has_ping_req()) {
        answer.mutable_pong_resp()->set_last_ping_timestamp(request.ping_req().timestamp());
    } else {
        return;
    }
    from->sendBinaryMessage(QByteArray::fromStdString(answer.SerializeAsString()));
}

// Searches from the back, so after a reconnect the new connection is used even if the old one is
// still open. Returns null when none is open, and the senders then do nothing.
QWebSocket *FakeRoomServer::newestOpen() const {
    for (auto it = _sockets.rbegin(); it != _sockets.rend(); ++it)
        if (*it && (*it)->state() == QAbstractSocket::ConnectedState) return it->data();
    return nullptr;
}

void FakeRoomServer::send(const roomproto::SignalResponse &response) {
    sendBinary(QByteArray::fromStdString(response.SerializeAsString()));
}

// A number out of range or a closed connection is ignored.
void FakeRoomServer::sendTo(int connection, const roomproto::SignalResponse &response) {
    if (connection < 0 || connection >= static_cast<int>(_sockets.size())) return;
    const QPointer<QWebSocket> &ws = _sockets[std::size_t(connection)];
    if (ws && ws->state() == QAbstractSocket::ConnectedState)
        ws->sendBinaryMessage(QByteArray::fromStdString(response.SerializeAsString()));
}

roomproto::SignalResponse
FakeRoomServer::participantUpdate(const std::vector<roomproto::ParticipantInfo> &participants) {
    roomproto::SignalResponse r;
    for (const auto &p : participants)
        *r.mutable_update()->add_participants() = p;
    return r;
}

// Builds an SDP offer with one send-only section per track. The mid counter runs across both
// kinds, so an audio track followed by a video track gets mids 0 and 1. An empty list leaves just
// the session lines.
roomproto::SignalResponse FakeRoomServer::serverOffer(const std::vector<OfferedTrack> &tracks) {
    std::string sdp = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    int mid = 0;
    for (const auto &t : tracks) {
        sdp +=
            t.video ? "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n" : "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n";
        sdp += "c=IN IP4 0.0.0.0\r\na=mid:" + std::to_string(mid++) + "\r\na=sendonly\r\n";
        sdp += "a=msid:" + t.streamId + " " + t.trackId + "\r\n";
        sdp += t.video ? "a=rtpmap:96 VP8/90000\r\n" : "a=rtpmap:111 opus/48000/2\r\n";
    }
    roomproto::SignalResponse r;
    r.mutable_offer()->set_type("offer");
    r.mutable_offer()->set_sdp(sdp);
    return r;
}

void FakeRoomServer::sendBinary(const QByteArray &bytes) {
    if (QWebSocket *ws = newestOpen()) ws->sendBinaryMessage(bytes);
}

void FakeRoomServer::sendText(const QString &text) {
    if (QWebSocket *ws = newestOpen()) ws->sendTextMessage(text);
}

void FakeRoomServer::closeConnection() {
    if (QWebSocket *ws = newestOpen()) ws->close();
}

void FakeRoomServer::releaseHeldUpgrades() {
    // Moved out first, so the list is already empty if the handover leads to new held upgrades.
    auto held = std::move(_held);
    _held.clear();
    for (auto &socket : held) {
        if (!socket) continue;
        QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        _ws->handleConnection(socket);
    }
}

// Acts as a barrier. WebSocket messages keep their order, so once the pong is back, the frames the
// client sent before it have been delivered here. False means the pong did not come in time; with
// no open connection only the flush runs.
bool FakeRoomServer::roundTrip(int timeoutMs) {
    bool answered = true;
    if (QPointer<QWebSocket> ws = newestOpen()) {
        // A fresh token per call keeps a late pong from an earlier, timed-out barrier from ending
        // this one.
        const QByteArray token = "barrier-" + QByteArray::number(++_barriers);
        answered = false;
        auto link = QObject::connect(ws, &QWebSocket::pong, this,
                                     [&answered, token](quint64, const QByteArray &payload) {
                                         if (payload == token) answered = true;
                                     });
        ws->ping(token);
        pumpUntil([&] { return answered || !ws; }, timeoutMs);
        // The handler refers to a local variable, so it must be disconnected before this function
        // returns.
        QObject::disconnect(link);
        // A connection that closed meanwhile has delivered what it carried.
        if (!ws) answered = true;
    }
    // Lets the work set off by the delivered frames finish before the test looks at the results.
    FakeClock::flush();
    return answered;
}

// Measures real time, not the fake clock, for work that depends on actual sockets.
void pumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// The condition is tested before any pumping, so one that already holds returns at once without
// running events.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // Tested once more, so a condition met during the last pass still counts as success.
    return done();
}

} // namespace testing_support
