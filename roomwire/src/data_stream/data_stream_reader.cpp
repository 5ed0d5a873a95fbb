/*
 * Counts the bytes of incoming chunks against a limit and, for text, gathers them into one string.
 * `listen` wraps the caller's data callback with the count, and `readAll` subscribes through it,
 * so a chunk meets the stream limit first, then the UTF-8 check and `maxBytes`. A failure ends in
 * the shared completer that `readAll` waits on, and the subscription is cancelled.
 */
#include "roomwire/src/data_stream/data_stream_reader.h"

#include "roomwire/src/streamlib/stream_lib.h"
#include "roomwire/src/support/logger.h"

namespace roomwire {

std::shared_ptr<ChunkSubscription> BaseStreamReader::listen(ChunkListener listener) {
    // Weak, because the reader owns the controller and the controller stores this listener; strong
    // pointers here would form a cycle that keeps both alive.
    std::weak_ptr<BaseStreamReader> weak = weak_from_this();
    std::weak_ptr<DataStreamController> controller = _controller;
    auto onData = std::move(listener.onData);
    auto onError = listener.onError;
    listener.onData = [weak, controller, onData,
                       onError](const roomproto::DataStream_Chunk &chunk) {
        const auto self = weak.lock();
        if (!self) return;
        self->_bytesReceived += chunk.content().size();
        const std::uint64_t size = self->_totalSize;
        // A size of 0 counts as none announced. With size 10, chunks of 6 and 4 bytes pass, and
        // one more byte makes 11 and fails.
        const std::uint64_t limit = size != 0 ? size : streamlib::kMaxStreamBytes;
        if (self->_bytesReceived <= limit) {
            if (onData) onData(chunk);
            return;
        }
        const std::string received = std::to_string(self->_bytesReceived);
        const DataStreamError error(
            DataStreamErrorReason::LengthExceeded,
            size != 0 ? "Extra chunk(s) received - expected " + std::to_string(size) +
                            " bytes of data total, received " + received + " bytes"
                      : "Stream exceeded the limit of " + std::to_string(limit) +
                            " bytes, received " + received + " bytes");
        logger().warning("[DataStreams] " + error.toString());
        if (onError) onError(std::make_exception_ptr(error));
        // `listen({})` hands back the subscription that already exists, which is the way to
        // `cancel` from here.
        if (auto c = controller.lock()) c->listen({})->cancel();
    };
    return _controller->listen(std::move(listener));
}

kit::Task<std::string> TextStreamReader::readAll(std::optional<std::uint64_t> maxBytes) {
    struct Read {
        std::string text;
        kit::Completer<std::string> done;
    };
    // Without this check `listen` would return the earlier subscription and ignore the new
    // listener, so nothing would complete the wait below.
    if (controller()->isListened()) throw kit::StateError("Stream has already been listened to.");
    auto read = std::make_shared<Read>();
    std::weak_ptr<DataStreamController> weakController = controller();
    const auto stop = [controller = weakController](const std::shared_ptr<Read> &r,
                                                    std::exception_ptr e) {
        r->done.completeError(std::move(e));
        if (auto c = controller.lock()) c->listen({})->cancel();
    };
    ChunkListener listener;
    listener.onData = [read, stop, maxBytes](const roomproto::DataStream_Chunk &chunk) {
        if (read->done.isCompleted()) return;
        const std::string &content = chunk.content();
        if (!streamlib::isValidUtf8(content)) {
            stop(read, std::make_exception_ptr(DataStreamError(
                           DataStreamErrorReason::DecodeFailed,
                           "Failed to decode chunk data: FormatException: Invalid UTF-8 byte "
                           "sequence in chunk " +
                               std::to_string(chunk.chunk_index()))));
            return;
        }
        // With `maxBytes` 10 and 8 bytes held, a 2-byte chunk fits, while a 3-byte one fails the
        // read and none of it is appended.
        if (maxBytes && read->text.size() + content.size() > *maxBytes) {
            stop(read, std::make_exception_ptr(DataStreamError(
                           DataStreamErrorReason::LengthExceeded,
                           "Stream text exceeds " + std::to_string(*maxBytes) + " bytes")));
            return;
        }
        read->text += content;
    };
    listener.onError = [read, stop](std::exception_ptr e) { stop(read, std::move(e)); };
    listener.onDone = [read] { read->done.complete(read->text); };
    std::shared_ptr<ChunkSubscription> subscription = listen(std::move(listener));
    std::string text;
    std::exception_ptr failure;
    try {
        kit::Completer<std::string> done = read->done;
        std::string all = co_await done;
        text = std::move(all);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure was set aside so that this cancel runs on both paths; after `stop` has
    // cancelled, it has no effect.
    subscription->cancel();
    if (failure) std::rethrow_exception(failure);
    co_return text;
}

} // namespace roomwire
