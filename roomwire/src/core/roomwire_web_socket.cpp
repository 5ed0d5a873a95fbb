#include "roomwire/src/core/roomwire_web_socket.h"

#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/support/object_id.h"
#include "kit/qt_await.h"

#include <QNetworkRequest>
#include <QWebSocket>

#include <vector>

namespace roomwire {

struct RoomwireWebSocketIO::State {
    // Deleted later, never inside one of its own signals.
    QWebSocket *ws = nullptr;
    WebSocketEventHandlers handlers;
    std::string id;
    bool disposed = false;
    // Set by the wrapper's destructor: from then on no handler runs.
    bool silenced = false;
    bool ended = false;
    kit::Completer<> endReported;
    // Until the opener has the IO object, frames and the end wait here: the server may send
    // right behind its upgrade answer, before the opening coroutine resumes from the event loop.
    bool live = false;
    std::vector<WebSocketFrame> early;
    bool endedEarly = false;

    ~State() {
        if (ws) {
            QObject::disconnect(ws, nullptr, nullptr, nullptr);
            ws->abort();
            ws->deleteLater();
        }
    }

    // From now on frames and the end go straight on, after those that waited.
    void goLive() {
        if (live) return;
        live = true;
        auto waiting = std::move(early);
        early.clear();
        for (const auto &frame : waiting)
            onFrame(frame);
        if (endedEarly) onEnded();
    }

    // The socket's stream has ended: drop the frame connections, then report the end once.
    void onEnded() {
        if (!live) {
            endedEarly = true;
            return;
        }
        if (ended) return;
        ended = true;
        QObject::disconnect(ws, &QWebSocket::binaryMessageReceived, nullptr, nullptr);
        QObject::disconnect(ws, &QWebSocket::textMessageReceived, nullptr, nullptr);
        if (!silenced && handlers.onDispose) handlers.onDispose();
        endReported.complete();
    }

    void onFrame(const WebSocketFrame &frame) {
        if (!live) {
            early.push_back(frame);
            return;
        }
        if (silenced || ended) return;
        if (disposed) {
            logger().warning(id + " already disposed, ignoring received data.");
            return;
        }
        if (handlers.onData) handlers.onData(frame);
    }
};

RoomwireWebSocketIO::RoomwireWebSocketIO(std::shared_ptr<State> state) : _state(std::move(state)) {
    _state->id = objectId(*this);
    addDisposeFunc([s = _state] { return disposeSocket(s); });
}

RoomwireWebSocketIO::~RoomwireWebSocketIO() { _state->silenced = true; }

kit::Task<std::unique_ptr<RoomwireWebSocketIO>>
RoomwireWebSocketIO::connect(QUrl url, platform::HttpHeaders headers,
                             WebSocketEventHandlers handlers,
                             std::optional<std::int64_t> timeoutMs) {
    logger().fine(
        [&] { return "[WebSocketIO] Connecting(uri: " + url.toString().toStdString() + ")..."; });
    auto state = std::make_shared<State>();
    state->handlers = std::move(handlers);
    state->ws = new QWebSocket();
    QWebSocket *ws = state->ws;
    ws->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    ws->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);

    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    std::weak_ptr<State> weak = state;
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, ws, [weak](const QByteArray &data) {
        if (auto s = weak.lock()) s->onFrame(WebSocketFrame(data));
    });
    QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [weak](const QString &text) {
        if (auto s = weak.lock()) s->onFrame(WebSocketFrame(text));
    });

    kit::Completer<> opened;
    const QMetaObject::Connection opening[] = {
        QObject::connect(ws, &QWebSocket::connected, ws, [opened]() mutable { opened.complete(); }),
        QObject::connect(ws, &QWebSocket::disconnected, ws,
                         [opened, ws]() mutable {
                             opened.completeError(
                                 WebSocketException(ws->errorString().toStdString()));
                         }),
        QObject::connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), ws,
                         [opened, ws](QAbstractSocket::SocketError) mutable {
                             opened.completeError(
                                 WebSocketException(ws->errorString().toStdString()));
                         }),
    };
    kit::TimerPtr timer;
    if (timeoutMs) {
        const std::int64_t limit = *timeoutMs;
        timer = kit::Clock::I().oneShot(limit, [opened, limit]() mutable {
            opened.completeError(kit::TimeoutError("Future not completed", limit));
        });
    }
    ws->open(request);

    std::exception_ptr error;
    try {
        auto open = kit::fromLoop(opened);
        co_await std::move(open);
    } catch (...) {
        error = std::current_exception();
    }
    timer.reset();
    for (const auto &c : opening)
        QObject::disconnect(c);

    if (error) {
        // `state` goes with this frame and aborts the socket: a late open is never used.
        try {
            std::rethrow_exception(error);
        } catch (const kit::TimeoutError &) {
            throw;
        } catch (...) {
            logger().severe("[WebSocketIO] did throw " + kit::describe(std::current_exception()),
                            std::current_exception());
        }
        throw WebSocketException("Failed to connect");
    }

    logger().fine("[WebSocketIO] Connected");
    QObject::connect(ws, &QWebSocket::disconnected, ws, [weak] {
        if (auto s = weak.lock()) s->onEnded();
    });
    // Closed between the opening and now: the end is reported after the frames that came.
    if (ws->state() == QAbstractSocket::UnconnectedState) state->onEnded();
    // After the opener has taken the IO object and set itself up (it continues at once when
    // this returns): the frames that came meanwhile go on first, in order.
    QMetaObject::invokeMethod(
        ws,
        [weak] {
            if (auto s = weak.lock()) s->goLive();
        },
        Qt::QueuedConnection);
    co_return std::unique_ptr<RoomwireWebSocketIO>(new RoomwireWebSocketIO(state));
}

kit::Task<> RoomwireWebSocketIO::disposeSocket(std::shared_ptr<State> state) {
    state->disposed = true;
    if (state->ended) co_return;
    if (state->ws->state() == QAbstractSocket::UnconnectedState) {
        state->onEnded();
        co_return;
    }
    kit::Completer<> ended = state->endReported;
    // A peer that never answers the close handshake must not hold the disposal up.
    std::weak_ptr<State> weak = state;
    kit::TimerPtr guard = kit::Clock::I().oneShot(kCloseWaitMs, [weak] {
        if (auto s = weak.lock(); s && !s->ended) {
            s->ws->abort();
            if (s->ws->state() == QAbstractSocket::UnconnectedState) s->onEnded();
        }
    });
    state->ws->close();
    auto closed = kit::fromLoop(ended);
    co_await std::move(closed);
}

RoomwireWebSocketIO::ReadyState RoomwireWebSocketIO::readyState() const {
    switch (_state->ws->state()) {
    case QAbstractSocket::ConnectedState:
        return open;
    case QAbstractSocket::ClosingState:
        return closing;
    case QAbstractSocket::UnconnectedState:
        return closed;
    default:
        return connecting;
    }
}

void RoomwireWebSocketIO::send(const QByteArray &bytes) {
    const ReadyState ready = _state->ended ? closed : readyState();
    if (ready != open || _state->disposed) {
        const int shown = ready == open ? closing : ready;
        logger().fine([&] {
            return "[" + _state->id + "] Socket not open (state: " + std::to_string(shown) + ")";
        });
        return;
    }
    const qint64 sent = _state->ws->sendBinaryMessage(bytes);
    if (sent != bytes.size()) {
        logger().fine([&] {
            return "[" + _state->id + "] send did throw " + _state->ws->errorString().toStdString();
        });
    }
}

} // namespace roomwire
