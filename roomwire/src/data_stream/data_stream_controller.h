#pragma once

#include "roomwire/src/proto/data_packet.pb.h"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <variant>

namespace roomwire {

struct ChunkListener {
    std::function<void(const roomproto::DataStream_Chunk &)> onData;
    std::function<void(std::exception_ptr)> onError;
    std::function<void()> onDone;
};

class DataStreamController;

// The one subscription of a reader's chunk stream.
class ChunkSubscription {
public:
    explicit ChunkSubscription(std::weak_ptr<DataStreamController> controller)
        : _controller(std::move(controller)) {}
    void pause();
    void resume();
    void cancel();
    bool isPaused() const;

private:
    std::weak_ptr<DataStreamController> _controller;
};

// A single-subscription stream of chunks, fed by a chunk feed and listened to by one reader.
// Events reach the listener synchronously, in order; while it is paused they wait here (the
// feed stops pulling as well). Before the first `listen` the stream counts as paused. After
// `cancel` nothing more is delivered.
class DataStreamController : public std::enable_shared_from_this<DataStreamController> {
public:
    // The feed's side. `onListen` and `onResume` run when the listener wants data, `onCancel`
    // when it gave up.
    std::function<void()> onListen;
    std::function<void()> onResume;
    std::function<void()> onCancel;

    void add(roomproto::DataStream_Chunk chunk);
    void error(std::exception_ptr error);
    // The listener gets its done once everything before it was delivered.
    void close();
    bool isClosed() const { return _closed; }
    bool isPaused() const { return !_listening || _paused; }
    bool isCancelled() const { return _cancelled; }
    bool isListened() const { return _subscription != nullptr; }

    // Further calls return the first subscription unchanged (and ignore their listener).
    std::shared_ptr<ChunkSubscription> listen(ChunkListener listener);

private:
    friend class ChunkSubscription;
    using Event = std::variant<roomproto::DataStream_Chunk, std::exception_ptr, std::monostate>;
    void pause();
    void resume();
    void cancel();
    void flush();
    void deliver(Event event);

    ChunkListener _listener;
    std::shared_ptr<ChunkSubscription> _subscription;
    std::deque<Event> _held;
    bool _listening = false;
    bool _paused = false;
    bool _cancelled = false;
    bool _closed = false;
    bool _doneDelivered = false;
};

} // namespace roomwire
