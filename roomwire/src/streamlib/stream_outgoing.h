#pragma once

#include "kit/task.h"
#include "roomwire/src/streamlib/async_queue.h"
#include "roomwire/src/streamlib/stream_lib.h"

#include <memory>
#include <utility>

namespace roomwire::streamlib {

// The answer the sender of a batch gives once it tried to send it; the first answer counts.
class BatchAck {
public:
    void complete() { _done.complete(); }
    void fail(std::string message) {
        _done.completeError(StreamError(StreamErrorKind::sendFailed, std::move(message)));
    }
    // Drops the sender's hold; a batch released unanswered counts as failed.
    void release() { fail("batch released without an answer"); }
    kit::Task<> answered() const { return _done.future(); }

private:
    kit::Completer<> _done;
};

// Serialised DataPacket messages to send in order, then to acknowledge.
struct Batch {
    std::vector<std::string> packets;
    std::shared_ptr<BatchAck> ack;
};

using OutgoingPacketQueue = AsyncQueue<Batch>;

struct TextStreamOptions {
    std::string topic;
    Attributes attributes;
    std::vector<std::string> destinationIdentities;
    std::vector<std::string> attachedStreamIds;
    // Marks the text as generated (the text header's `generated`).
    bool generated = false;
};

class OutgoingStreamManager;

// An outgoing text stream: each write becomes one batch of chunks, close sends the trailer.
// Every operation completes once its batch was acknowledged.
class NativeTextWriter {
public:
    NativeTextWriter(std::shared_ptr<OutgoingPacketQueue> queue, std::string id,
                     std::vector<std::string> destinations)
        : _queue(std::move(queue)), _id(std::move(id)), _destinations(std::move(destinations)) {}

    const std::string &streamId() const { return _id; }
    // `text` is UTF-8. Fails with `alreadyClosed` after close, or with the batch's failure.
    kit::Task<> write(std::string text);
    kit::Task<> close();
    void release() { _released = true; }

private:
    roomproto::DataPacket packet() const;

    std::shared_ptr<OutgoingPacketQueue> _queue;
    std::string _id;
    std::vector<std::string> _destinations;
    std::uint64_t _nextIndex = 0;
    bool _closed = false;
    bool _released = false;
};

// Closes the queue; the batches still in it fail, so that no writer waits forever.
void closePacketQueue(OutgoingPacketQueue &queue);

// Sends a batch and waits for its answer; fails with `sendFailed` when the queue is closed.
kit::Task<> sendBatch(std::shared_ptr<OutgoingPacketQueue> queue, std::vector<std::string> packets);

class OutgoingStreamManager {
public:
    static std::pair<std::shared_ptr<OutgoingStreamManager>, std::shared_ptr<OutgoingPacketQueue>>
    make(std::shared_ptr<RemoteParticipantRegistry> registry);

    OutgoingStreamManager(std::shared_ptr<RemoteParticipantRegistry> registry,
                          std::shared_ptr<OutgoingPacketQueue> queue)
        : _registry(std::move(registry)), _queue(std::move(queue)) {}

    // Sends the header; the writer is ready once it was acknowledged.
    kit::Task<std::shared_ptr<NativeTextWriter>> openTextStream(TextStreamOptions options);
    void release() { closePacketQueue(*_queue); }

    const std::shared_ptr<RemoteParticipantRegistry> &registry() const { return _registry; }

private:
    std::shared_ptr<RemoteParticipantRegistry> _registry;
    std::shared_ptr<OutgoingPacketQueue> _queue;
};

} // namespace roomwire::streamlib
