#pragma once

// One signalling WebSocket of a participant: decodes its requests for the room, sends the room's
// responses, and reports the end of the connection.

#include "localstack/rooms/room.h"

#include <QPointer>
#include <QWebSocket>

#include <functional>
#include <memory>

namespace localstack::rooms {

class SignalConnection : public SignalLink {
public:
    // `timeoutS`: a connection silent that long counts as lost.
    SignalConnection(QWebSocket *socket, Room &room, std::string sid, int timeoutS);
    ~SignalConnection() override;

    void send(const roomproto::SignalResponse &response) override;
    void close() override;
    // Ends the connection as a lost network would: no close handshake, no leave.
    void drop();
    const std::string &sid() const { return _sid; }

    // The participant it carries, once joined.
    void setSid(std::string sid) { _sid = std::move(sid); }

    // Called once when the connection is over, whoever ended it.
    std::function<void(SignalConnection *)> onEnded;

private:
    void onFrame(const QByteArray &bytes);
    void onText();
    void end();
    void armSilenceTimer();

    QPointer<QWebSocket> _socket;
    Room *_room;
    std::string _sid;
    int _timeoutS;
    bool _closedByRoom = false;
    bool _ended = false;
    kit::TimerPtr _silence;
    std::shared_ptr<SignalConnection *> _alive;
};

} // namespace localstack::rooms
