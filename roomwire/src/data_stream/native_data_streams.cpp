/*
 * Connects the room's engine to the stream library in both directions. Outgoing batches are pulled
 * from a queue by a pump started in the constructor, sent packet by packet and acknowledged;
 * incoming packets go into a manager created on first use, whose opened streams a second pump
 * hands to the handler registered for their topic. Coroutines here can outlive this object, so
 * they keep a weak `_alive` and check it after waiting, before they use members. `reset` drops the
 * incoming side alone, while `dispose` ends both for good.
 */
#include "roomwire/src/data_stream/native_data_streams.h"

#include "roomwire/src/core/room.h"
#include "roomwire/src/data_stream/data_streams_registry.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"

namespace roomwire {

std::unique_ptr<NativeDataStreams> NativeDataStreams::createDataStreams(Room &room) {
    return std::make_unique<NativeDataStreams>(room);
}

NativeDataStreams::NativeDataStreams(Room &room)
    : _alive(std::make_shared<NativeDataStreams *>(this)), _room(room) {
    // The registry shares the weak `_alive`, so its answers turn empty as soon as the destructor
    // resets it.
    _registry = std::make_shared<DataStreamsRegistry>(&room, std::weak_ptr<void>(_alive));
    auto [manager, queue] = streamlib::OutgoingStreamManager::make(_registry);
    _outgoingManager = std::move(manager);
    _outgoingQueue = std::move(queue);
    kit::launch(_pumpOutgoing(_outgoingQueue), "data streams outgoing pump");
}

NativeDataStreams::~NativeDataStreams() {
    // Pumps resumed by the releases below find `_alive` expired and touch nothing of this.
    _alive.reset();
    dispose();
}

void NativeDataStreams::_ensureOpen() const {
    // `_alive` is already null while the destructor runs, so a call made during teardown is
    // refused as well.
    if (!_alive || _disposed || _room.engine().closed() || _room.engine().isDisposed())
        throw UnexpectedConnectionState("Engine disconnected");
}

// Takes one batch at a time and settles its acknowledgement before asking for the next. A failed
// batch is reported to the library through `ack` and does not stop the loop; the pump ends when
// the queue yields nothing more or itself throws.
kit::Task<>
NativeDataStreams::_pumpOutgoing(std::shared_ptr<streamlib::OutgoingPacketQueue> queue) {
    Alive alive = _alive;
    try {
        for (;;) {
            kit::Task<std::optional<streamlib::Batch>> next = queue->next();
            std::optional<streamlib::Batch> batch = co_await std::move(next);
            if (!batch) break;
            std::exception_ptr failure;
            try {
                // `_send` is a member, so it must not be called once the object is gone. Batches
                // that still arrive are failed rather than left without an answer.
                if (alive.expired()) throw kit::StateError("data streams were disposed");
                kit::Task<> sending = _send(std::move(batch->packets));
                co_await std::move(sending);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                batch->ack->fail(kit::describe(failure));
            } else {
                batch->ack->complete();
            }
            batch->ack->release();
        }
    } catch (...) {
        logger().warning("[DataStreams] outgoing pump failed: " +
                             kit::describe(std::current_exception()),
                         std::current_exception());
    }
    // Runs after a normal end and after a failure, so the queue doesn't stay open without a
    // consumer.
    streamlib::closePacketQueue(*queue);
}

// Sends strictly in order, one packet after another. A failure stops the batch but takes nothing
// back: if the second of three packets doesn't parse, the first has been sent and the third is not
// tried.
kit::Task<> NativeDataStreams::_send(std::vector<std::string> packets) {
    Alive alive = _alive;
    if (alive.expired() || _disposed) throw kit::StateError("data streams were disposed");
    Engine &engine = _room.engine();
    for (const auto &bytes : packets) {
        kit::Task<> low = engine.waitForBufferStatusLow();
        co_await std::move(low);
        // The wait may have outlasted this object and its room, so `engine` must not be used
        // before this check.
        if (alive.expired()) throw UnexpectedConnectionState("Engine disconnected");
        roomproto::DataPacket packet;
        if (!packet.ParseFromString(bytes)) throw kit::FormatError("malformed outgoing packet");
        kit::Task<> sending = engine.sendDataPacket(std::move(packet));
        co_await std::move(sending);
        if (alive.expired()) throw UnexpectedConnectionState("Engine disconnected");
    }
}

void NativeDataStreams::handleIncomingPacket(const roomproto::DataPacket &packet) {
    if (_disposed) return;
    // Also true after `reset`, so the next packet starts a fresh manager, queue and pair of pumps.
    if (!_incoming) _incomingManager();
    // Copied once: the library takes serialised packets.
    _incoming->handlePacket(packet.SerializeAsString(), roomproto::Encryption_Type_NONE);
    for (const auto &why : _incoming->takeIgnored())
        logger().fine("[DataStreams] packet ignored: " + why);
}

void NativeDataStreams::_incomingManager() {
    auto [manager, queue] = streamlib::IncomingStreamManager::make();
    _incoming = std::move(manager);
    _incomingQueue = queue;
    // The queue is closed once both pumps have ended.
    auto ended = std::make_shared<int>(0);
    // The lambda captures nothing and takes its state by value: coroutine parameters are copied
    // into the coroutine's own frame, while captures would die with the lambda object when this
    // method returns.
    auto both = [](std::shared_ptr<int> count, std::shared_ptr<streamlib::IncomingStreamQueue> q,
                   kit::Task<> pump) -> kit::Task<> {
        co_await std::move(pump);
        // The first pump to finish makes the count 1, the second makes it 2 and closes. Both pumps
        // catch their own exceptions, so a failed one is counted too. `q` is used instead of
        // `_incomingQueue`, which may be empty or belong to a newer manager by then.
        if (++*count == 2) q->close();
    };
    kit::launch(both(ended, queue, _pumpIncoming(queue)), "data streams incoming pump");
    kit::launch(both(ended, queue, _pumpClosed(queue)), "data streams closed-stream pump");
}

kit::Task<>
NativeDataStreams::_pumpIncoming(std::shared_ptr<streamlib::IncomingStreamQueue> queue) {
    Alive alive = _alive;
    try {
        for (;;) {
            kit::Task<std::optional<streamlib::OpenedStream>> next = queue->nextOpened();
            std::optional<streamlib::OpenedStream> opened = co_await std::move(next);
            if (!opened) break;
            // With the object gone there are no handlers to ask, so the native readers are
            // released here, and the loop goes on to do the same for streams still queued.
            if (alive.expired()) {
                if (opened->textReader) opened->textReader->release();
                if (opened->byteReader) opened->byteReader->release();
                continue;
            }
            // An exception from a handler is logged here, so one bad stream doesn't stop the
            // delivery of later ones.
            try {
                _dispatchOpenedStream(std::move(*opened));
            } catch (...) {
                logger().warning("[DataStreams] failed to dispatch opened stream: " +
                                     kit::describe(std::current_exception()),
                                 std::current_exception());
            }
        }
    } catch (...) {
        logger().warning("[DataStreams] incoming pump failed: " +
                             kit::describe(std::current_exception()),
                         std::current_exception());
    }
}

// Takes closed-stream records off the queue and discards them until it ends. It uses no members,
// so it needs no `_alive` check.
kit::Task<> NativeDataStreams::_pumpClosed(std::shared_ptr<streamlib::IncomingStreamQueue> queue) {
    try {
        for (;;) {
            kit::Task<std::optional<streamlib::ClosedStream>> next = queue->nextClosed();
            std::optional<streamlib::ClosedStream> closed = co_await std::move(next);
            if (!closed) break;
        }
    } catch (...) {
        logger().warning("[DataStreams] closed-stream pump failed: " +
                             kit::describe(std::current_exception()),
                         std::current_exception());
    }
}

namespace {

template <class Info> std::shared_ptr<Info> infoOf(const streamlib::StreamInfo &native) {
    auto info = std::make_shared<Info>();
    info->id = native.id;
    info->mimeType = native.mimeType;
    info->topic = native.topic;
    info->timestamp = native.timestamp;
    // A missing length becomes 0, which the reader takes as none announced and replaces with the
    // library's general limit.
    info->size = native.totalLength.value_or(0);
    info->attributes = native.attributes;
    return info;
}

} // namespace

// Expects one of the two readers to be set: without a text reader, the byte reader is used
// unchecked. A stream whose topic has no handler is released at once, since no one else will take
// it.
void NativeDataStreams::_dispatchOpenedStream(streamlib::OpenedStream stream) {
    if (stream.textReader) {
        auto info = infoOf<TextStreamInfo>(stream.textReader->info());
        const auto handler = _textStreamHandlers.find(info->topic);
        if (handler == _textStreamHandlers.end()) {
            logger().info("[DataStreams] ignoring text stream on unhandled topic \"" + info->topic +
                          "\"");
            stream.textReader->release();
            return;
        }
        // Feed and reader share the same `info`, so attributes the feed merges in at the end of
        // the stream show up in the reader's `info()`.
        auto controller = _controllerFor(stream.textReader, info);
        auto reader = std::make_shared<TextStreamReader>(controller, info, info->size);
        // Copied so that a handler which registers another one for its own topic doesn't destroy
        // the function being run.
        TextStreamHandler call = handler->second;
        call(std::move(reader), stream.identity);
        return;
    }
    auto info = infoOf<ByteStreamInfo>(stream.byteReader->info());
    info->name = stream.byteReader->info().name;
    const auto handler = _byteStreamHandlers.find(info->topic);
    if (handler == _byteStreamHandlers.end()) {
        logger().info("[DataStreams] ignoring byte stream on unhandled topic \"" + info->topic +
                      "\"");
        stream.byteReader->release();
        return;
    }
    auto controller = _controllerFor(stream.byteReader, info);
    auto reader = std::make_shared<ByteStreamReader>(controller, info, info->size);
    ByteStreamHandler call = handler->second;
    // If the handler lets the reader go without listening, the controller and its feed go with it,
    // and the feed's destructor releases the native reader.
    call(std::move(reader), stream.identity);
}

NativeDataStreams::TextStreamHandler
NativeDataStreams::registerTextStreamHandler(const std::string &topic, TextStreamHandler handler) {
    // Replaces an earlier handler for the topic. Streams already dispatched keep going to whoever
    // holds their reader.
    _textStreamHandlers[topic] = handler;
    return handler;
}

kit::Task<std::shared_ptr<TextStreamWriter>>
NativeDataStreams::streamText(StreamTextOptions options) {
    _ensureOpen();
    streamlib::TextStreamOptions native;
    native.topic = options.topic;
    native.attributes = options.attributes;
    native.destinationIdentities = options.destinationIdentities;
    native.generated = false;
    // Taken before the wait, because `_alive` can't be read afterwards if the object is gone by
    // then.
    Alive alive = _alive;
    std::shared_ptr<streamlib::NativeTextWriter> writer;
    try {
        kit::Task<std::shared_ptr<streamlib::NativeTextWriter>> opening =
            _outgoingManager->openTextStream(std::move(native));
        std::shared_ptr<streamlib::NativeTextWriter> opened = co_await std::move(opening);
        writer = std::move(opened);
    } catch (const streamlib::StreamError &e) {
        throw toLKError(e);
    }
    if (alive.expired()) throw UnexpectedConnectionState("Engine disconnected");
    // The writer may outlive this object, so its check goes through `alive` and throws when the
    // object is gone, instead of holding a bare `this`.
    auto ensureOpen = [alive] {
        const auto self = alive.lock();
        if (!self) throw UnexpectedConnectionState("Engine disconnected");
        (*self)->_ensureOpen();
    };
    auto onClose = [writer] { writer->release(); };
    co_return std::make_shared<TextStreamWriter>(writer, ensureOpen, onClose);
}

void NativeDataStreams::closeStreamsFrom(const std::string &identity) {
    if (_incoming) _incoming->abortFrom(identity);
}

void NativeDataStreams::reset() {
    // Both are moved out first, so code that runs during `abortAll` finds the members empty, and a
    // manager it creates for a new packet is not wiped here.
    auto manager = std::move(_incoming);
    auto queue = std::move(_incomingQueue);
    _incoming.reset();
    _incomingQueue.reset();
    if (!manager) return;
    manager->abortAll();
    if (queue) queue->close();
    manager->release();
}

void NativeDataStreams::dispose() {
    if (_disposed) return;
    // Set before the teardown, so packets and new writers are refused while it runs, and the
    // destructor's call does nothing after an explicit `dispose`.
    _disposed = true;
    auto incoming = std::move(_incoming);
    auto incomingQueue = std::move(_incomingQueue);
    _incoming.reset();
    _incomingQueue.reset();
    if (incoming) incoming->abortAll();
    if (incomingQueue) incomingQueue->close();
    if (_outgoingQueue) streamlib::closePacketQueue(*_outgoingQueue);
    if (incoming) incoming->release();
    if (_outgoingManager) _outgoingManager->release();
}

} // namespace roomwire
