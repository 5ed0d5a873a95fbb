/*
 * Carries one participant's signalling between a WebSocket and its room. Binary frames are decoded
 * and handed to the room under the current sid, and the room's responses go back as serialized
 * bytes. A disconnect and a silence timeout both lead to one ending step, which runs once and
 * tells the room of a loss unless the room itself closed the connection.
 */
#include "localstack/rooms/signal_connection.h"

#include <QDebug>

namespace localstack::rooms {

SignalConnection::SignalConnection(QWebSocket *socket, Room &room, std::string sid, int timeoutS)
    : _socket(socket), _room(&room), _sid(std::move(sid)), _timeoutS(timeoutS),
      _alive(std::make_shared<SignalConnection *>(this)) {
    // The handlers hold a weak reference to a slot with the object's address. The destructor
    // empties the slot, so a late signal or timer finds nothing to call.
    std::weak_ptr<SignalConnection *> alive = _alive;
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [alive](const QByteArray &bytes) {
                         if (auto a = alive.lock(); a && *a) (*a)->onFrame(bytes);
                     });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [alive](const QString &) {
        if (auto a = alive.lock(); a && *a) (*a)->onText();
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [alive] {
        if (auto a = alive.lock(); a && *a) (*a)->end();
    });
    armSilenceTimer();
}

SignalConnection::~SignalConnection() {
    *_alive = nullptr;
    if (_socket) {
        // Disconnected first, so that abort() cannot call back into an object being destroyed.
        QObject::disconnect(_socket, nullptr, nullptr, nullptr);
        _socket->abort();
        _socket->deleteLater();
    }
}

void SignalConnection::armSilenceTimer() {
    // A timeout of zero or less turns the silence check off.
    if (_timeoutS <= 0) return;
    std::weak_ptr<SignalConnection *> alive = _alive;
    _silence = kit::Clock::I().oneShot(std::int64_t(_timeoutS) * 1000, [alive] {
        auto a = alive.lock();
        if (!a || !*a) return;
        qInfo().noquote() << "rooms: signalling of" << QString::fromStdString((*a)->_sid)
                          << "went silent";
        if ((*a)->_socket) (*a)->_socket->abort();
        (*a)->end();
    });
}

void SignalConnection::send(const roomproto::SignalResponse &response) {
    // A response for a socket that is not connected is dropped, not queued.
    if (_socket && _socket->state() == QAbstractSocket::ConnectedState)
        _socket->sendBinaryMessage(QByteArray::fromStdString(response.SerializeAsString()));
}

void SignalConnection::close() {
    // Set before closing, so that frames still arriving are ignored and end() reports no loss.
    _closedByRoom = true;
    if (_socket) _socket->close();
}

void SignalConnection::drop() {
    // Leaves _closedByRoom unset, so the room hears of this end as a lost connection.
    if (_socket) _socket->abort();
}

void SignalConnection::onFrame(const QByteArray &bytes) {
    if (_closedByRoom) return;
    // Rearmed before decoding: even a frame that cannot be read shows the peer is alive.
    armSilenceTimer();
    roomproto::SignalRequest request;
    // An empty frame parses without error but has no message set, so both conditions are needed.
    if (!request.ParseFromArray(bytes.constData(), int(bytes.size())) ||
        request.message_case() == roomproto::SignalRequest::MESSAGE_NOT_SET) {
        qInfo().noquote() << "rooms: undecodable signalling message from"
                          << QString::fromStdString(_sid) << "- leaving it";
        _room->handle(_sid, [] {
            roomproto::SignalRequest leave;
            leave.mutable_leave()->set_reason(roomproto::STATE_MISMATCH);
            return leave;
        }());
        return;
    }
    _room->handle(_sid, request);
}

void SignalConnection::onText() {
    qInfo().noquote() << "rooms: text frame from" << QString::fromStdString(_sid)
                      << "- the protocol is binary; leaving it";
    roomproto::SignalRequest leave;
    leave.mutable_leave()->set_reason(roomproto::STATE_MISMATCH);
    _room->handle(_sid, leave);
}

void SignalConnection::end() {
    if (_ended) return;
    // Set before the calls below, which may lead back here.
    _ended = true;
    _silence.reset();
    if (!_closedByRoom) _room->connectionLost(_sid, this);
    // Comes last, since the owner may destroy this object in the callback.
    if (onEnded) onEnded(this);
}

} // namespace localstack::rooms
