#pragma once

// The room server: the signalling endpoint of the room client on 127.0.0.1 (WebSocket upgrades
// of "/rtc" and "/rooms/<room>/rtc", and their "/validate" requests), which checks the access
// token before the upgrade and hands each connection to its room.

#include "localstack/common/room_token.h"
#include "localstack/rooms/room.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <string>

class QTcpServer;
class QTcpSocket;
class QWebSocketServer;

namespace localstack::rooms {

class SignalConnection;

struct RoomServerOptions {
    // 0 picks a free port.
    quint16 port = 0;
    QByteArray secret;
    RoomLimits limits;
    // Bytes of one signalling message.
    qint64 maxMessageBytes = 256 * 1024;
    // Seconds since the epoch; tests pass a clock of their own.
    std::function<std::int64_t()> nowSeconds;
};

class RoomServer : public QObject {
public:
    RoomServer(RoomServerOptions options, MediaFactory media, QObject *parent = nullptr);
    ~RoomServer() override;

    // Throws std::runtime_error when the port cannot be had.
    void start();
    quint16 port() const;
    // Ends every room: each participant is told the server is going.
    void shutdown();

    Room *room(const std::string &name);
    // Cuts the signalling connection of a participant as a lost network would (tests of the
    // client's way back); false when it has none.
    bool dropSignalling(const std::string &room, const std::string &identity);
    std::size_t roomCount() const { return _rooms.size(); }

    // Why a request's token does not open `room` (empty: the token's own), as the HTTP status and
    // body the client shows; none when it does. Fills `claims` when it does.
    std::optional<JoinRefusal> check(const QByteArray &authorization, const std::string &room,
                                     RoomClaims &claims) const;

private:
    void onTcpConnection();
    void onReadable(QTcpSocket *socket);
    void onWebSocket();
    Room &roomFor(const std::string &name);

    RoomServerOptions _options;
    MediaFactory _media;
    RoomTokenSigner _signer;
    QTcpServer *_tcp;
    QWebSocketServer *_ws;
    std::map<std::string, std::unique_ptr<Room>> _rooms;
    // Upgrades accepted but not yet opened: the socket and what its token proved.
    struct Admitted {
        QPointer<QTcpSocket> socket;
        RoomClaims claims;
        bool reconnect = false;
        std::string sid;
    };
    std::vector<Admitted> _admitted;
    std::vector<std::unique_ptr<SignalConnection>> _connections;
};

} // namespace localstack::rooms
