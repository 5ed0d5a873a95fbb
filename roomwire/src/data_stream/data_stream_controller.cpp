/*
 * Chunks, errors and the final done pass through one queue, so the listener sees them in the order
 * the feed handed them over. `add`, `error` and `close` queue an event and call `flush`, which
 * drains while someone listens unpaused; `listen` and `resume` drain the backlog first and then
 * ask the feed for more. The subscription holds a weak pointer, so its calls do nothing once the
 * controller is gone.
 */
#include "roomwire/src/data_stream/data_stream_controller.h"

namespace roomwire {

void ChunkSubscription::pause() {
    if (auto c = _controller.lock()) c->pause();
}

void ChunkSubscription::resume() {
    if (auto c = _controller.lock()) c->resume();
}

void ChunkSubscription::cancel() {
    if (auto c = _controller.lock()) c->cancel();
}

bool ChunkSubscription::isPaused() const {
    const auto c = _controller.lock();
    return c && c->_paused;
}

void DataStreamController::add(roomproto::DataStream_Chunk chunk) {
    if (_closed || _cancelled) return;
    deliver(std::move(chunk));
}

void DataStreamController::error(std::exception_ptr error) {
    if (_closed || _cancelled) return;
    deliver(std::move(error));
}

void DataStreamController::close() {
    if (_closed) return;
    _closed = true;
    if (_cancelled) return;
    deliver(std::monostate{});
}

std::shared_ptr<ChunkSubscription> DataStreamController::listen(ChunkListener listener) {
    if (_subscription) return _subscription;
    _listener = std::move(listener);
    _subscription = std::make_shared<ChunkSubscription>(weak_from_this());
    _listening = true;
    auto self = shared_from_this();
    // The subscription is already stored, so a callback run by this flush can fetch it with
    // `listen({})` and cancel.
    flush();
    if (!_cancelled && onListen) onListen();
    return _subscription;
}

void DataStreamController::pause() {
    if (_cancelled) return;
    _paused = true;
}

void DataStreamController::resume() {
    if (_cancelled || !_paused) return;
    _paused = false;
    auto self = shared_from_this();
    flush();
    // Checked again because a callback in the flush may have paused or cancelled.
    if (!_cancelled && !_paused && onResume) onResume();
}

void DataStreamController::cancel() {
    if (_cancelled) return;
    _cancelled = true;
    _held.clear();
    auto self = shared_from_this();
    if (onCancel) onCancel();
}

void DataStreamController::deliver(Event event) {
    _held.push_back(std::move(event));
    flush();
}

void DataStreamController::flush() {
    // A listener may pause, cancel or drop its reader from inside a callback.
    auto self = shared_from_this();
    while (_listening && !_paused && !_cancelled && !_held.empty()) {
        // Taken off the queue before the callback, which may re-enter `flush` or clear `_held`.
        // With three chunks held and a pause in the first callback, two wait for `resume`.
        Event event = std::move(_held.front());
        _held.pop_front();
        if (auto *chunk = std::get_if<roomproto::DataStream_Chunk>(&event)) {
            if (_listener.onData) _listener.onData(*chunk);
        } else if (auto *error = std::get_if<std::exception_ptr>(&event)) {
            if (_listener.onError) _listener.onError(*error);
        } else if (!_doneDelivered) {
            _doneDelivered = true;
            if (_listener.onDone) _listener.onDone();
        }
    }
}

} // namespace roomwire
