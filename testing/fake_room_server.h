#pragma once

#include "platform/http_client.h"
#include "roomwire/src/proto/signal_envelopes.pb.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace testing_support {

// One HTTP request the server received, an upgrade request included.
struct FakeRoomRequest {
    QByteArray method;
    // The path as sent, percent-encoding kept.
    QString path;
    // The query as sent, without "?".
    QString rawQuery;
    platform::HttpHeaders headers;

    QUrlQuery query() const { return QUrlQuery(rawQuery); }
    // The first value of the header `name` (case-insensitive), or none.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

struct FakeRoomHttpReply {
    int status = 200;
    QByteArray body;
    // Keeps the request open without answering.
    bool silent = false;
};

// A loopback room server on 127.0.0.1 and a free port: WebSocket upgrades and plain HTTP/1.1
// requests (validation, region settings) on the same port. It records every request and every
// binary frame (decoded as SignalRequest), and sends scripted SignalResponse frames.
class FakeRoomServer : public QObject {
public:
    enum class Upgrade {
        accept,
        refuse, // answers with the refusal status and body, then closes
        silent, // never answers the upgrade
        hold,   // holds the upgrade until releaseHeldUpgrades()
    };

    FakeRoomServer();
    ~FakeRoomServer() override;

    quint16 port() const;
    // "ws://127.0.0.1:<port>" followed by `path`.
    QString wsUrl(const QString &path = QStringLiteral("/")) const;
    QString httpUrl(const QString &path = QStringLiteral("/")) const;

    void setUpgrade(Upgrade mode, int refuseStatus = 401, QByteArray refuseBody = "unauthorized");
    // The reply to an HTTP GET of `path` (without the query); 404 where none is scripted.
    void onHttp(const QString &path, FakeRoomHttpReply reply);
    // What a newly accepted connection (numbered from 0 in accept order) is sent as soon as it
    // opens, in place of the sendOnConnect list.
    using ConnectScript = std::function<std::vector<roomproto::SignalResponse>(int connection)>;
    void setOnConnect(ConnectScript script) { _connectScript = std::move(script); }
    // Sent on every accepted connection as soon as it opens, in order.
    void sendOnConnect(const roomproto::SignalResponse &response);
    void clearOnConnect() { _onConnect.clear(); }
    // Answers each `ping` request with a `pong` and each `pingReq` with a `pongResp`.
    void setAutoPong(bool on) { _autoPong = on; }

    const std::vector<FakeRoomRequest> &upgrades() const { return _upgrades; }
    const std::vector<FakeRoomRequest> &httpRequests() const { return _httpRequests; }
    // Every binary frame received, all connections, oldest first.
    const std::vector<roomproto::SignalRequest> &received() const { return _received; }
    // The connection each frame of received() came from, in the same order.
    const std::vector<int> &receivedFrom() const { return _receivedFrom; }
    const std::vector<QString> &textReceived() const { return _textReceived; }
    void clearReceived();

    int acceptedConnections() const { return _accepted; }
    int openConnections() const;

    // On the newest open connection.
    void send(const roomproto::SignalResponse &response);
    // On connection `connection` (accept order from 0), when it is still open.
    void sendTo(int connection, const roomproto::SignalResponse &response);

    // A participant update listing `participants`.
    static roomproto::SignalResponse
    participantUpdate(const std::vector<roomproto::ParticipantInfo> &participants);
    // A server offer for the subscriber with one media section per track, each naming its
    // stream "<participant sid>|<track sid>" and its track id in an msid line.
    struct OfferedTrack {
        std::string streamId;
        std::string trackId;
        bool video = false;
    };
    static roomproto::SignalResponse serverOffer(const std::vector<OfferedTrack> &tracks);
    void sendBinary(const QByteArray &bytes);
    void sendText(const QString &text);
    // Closes the newest open connection from the server's side.
    void closeConnection();
    // A barrier in place of a pause: pings the client on the newest open connection and waits
    // for its pong, so every frame sent either way before it has been read, then runs the
    // client's queued work until the event loop is idle. Without an open connection only the
    // queued work runs. False when the pong did not come within `timeoutMs` of real time.
    bool roundTrip(int timeoutMs = 60'000);
    // Accepts the upgrades held so far.
    void releaseHeldUpgrades();
    int heldUpgrades() const { return static_cast<int>(_held.size()); }

private:
    void onTcpConnection();
    void onTcpReadable(QTcpSocket *socket);
    void onWebSocket();
    void onFrame(const QByteArray &bytes, QWebSocket *from, int connection);
    QWebSocket *newestOpen() const;

    QTcpServer *_tcp;
    QWebSocketServer *_ws;
    Upgrade _upgradeMode = Upgrade::accept;
    int _refuseStatus = 401;
    QByteArray _refuseBody;
    bool _autoPong = false;
    std::map<QString, FakeRoomHttpReply> _replies;
    std::vector<roomproto::SignalResponse> _onConnect;
    std::vector<FakeRoomRequest> _upgrades;
    std::vector<FakeRoomRequest> _httpRequests;
    std::vector<roomproto::SignalRequest> _received;
    std::vector<int> _receivedFrom;
    ConnectScript _connectScript;
    std::vector<QString> _textReceived;
    std::vector<QPointer<QWebSocket>> _sockets;
    std::vector<QPointer<QTcpSocket>> _held;
    int _accepted = 0;
    int _barriers = 0;
};

// Runs the event loop until `done` holds or `timeoutMs` of real time passed; for network steps
// only (timing rules run on FakeClock), the limit only stops a wait that would never end.
// Returns whether `done` holds.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 60'000);
// Runs the event loop for `ms` of real time. A pause only makes it likely that work in flight is
// done; FakeRoomServer::roundTrip (or a wait for what is expected) makes it certain.
void pumpFor(int ms);

} // namespace testing_support
