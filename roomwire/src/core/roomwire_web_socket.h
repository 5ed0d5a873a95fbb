#pragma once

#include "kit/clock.h"
#include "kit/task.h"
#include "platform/http_client.h"
#include "roomwire/src/support/disposable.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWebSocket;

namespace roomwire {

// One incoming frame: text or binary.
using WebSocketFrame = std::variant<QString, QByteArray>;

struct WebSocketEventHandlers {
    std::function<void(const WebSocketFrame &)> onData;
    // The socket has ended: closed by either side or broken. Called once.
    std::function<void()> onDispose;
};

// The signalling socket.
class RoomwireWebSocket : public Disposable {
public:
    // One binary frame; dropped with a log line when the socket is not open.
    virtual void send(const QByteArray &bytes) = 0;
};

// The signalling socket on QWebSocket. Disposing closes the socket and completes once its end
// has been reported through `onDispose`. Destroying an undisposed wrapper aborts the socket
// without calling any handler.
class RoomwireWebSocketIO : public RoomwireWebSocket {
public:
    // The socket's ready states.
    enum ReadyState { connecting = 0, open = 1, closing = 2, closed = 3 };

    ~RoomwireWebSocketIO() override;

    // Opens the socket. Fails with WebSocketException "Failed to connect" when it cannot be
    // opened, and with kit::TimeoutError when it is not open within `timeoutMs` of kit::Clock;
    // the attempt is then aborted, so a late socket is never used.
    static kit::Task<std::unique_ptr<RoomwireWebSocketIO>>
    connect(QUrl url, platform::HttpHeaders headers, WebSocketEventHandlers handlers,
            std::optional<std::int64_t> timeoutMs = std::nullopt);

    void send(const QByteArray &bytes) override;
    ReadyState readyState() const;

    // How long disposing waits for the peer to answer the close before aborting.
    static constexpr std::int64_t kCloseWaitMs = 2000;
    // The longest message taken from the server: signal responses are small protobufs, the
    // largest a join or sync with every participant and track of a big room. A longer one closes
    // the socket (close code 1009) instead of being buffered.
    static constexpr qint64 kMaxMessageBytes = 4 * 1024 * 1024;

private:
    struct State;
    explicit RoomwireWebSocketIO(std::shared_ptr<State> state);
    static kit::Task<> disposeSocket(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};

} // namespace roomwire
