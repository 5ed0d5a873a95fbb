/*
 * Turns text streams into serialised DataPacket messages and passes them, in batches, to a queue
 * that the manager shares with its writers. Opening a stream queues a header, a non-empty write
 * queues its chunks and closing queues a trailer. Each of these then waits on the BatchAck of its
 * batch, so whoever takes batches from the queue has to answer them. Closing the shared queue
 * makes later sends fail for the manager and its writers alike.
 */
#include "roomwire/src/streamlib/stream_outgoing.h"

#include "kit/clock.h"

#include <QUuid>

namespace roomwire::streamlib {

void closePacketQueue(OutgoingPacketQueue &queue) {
    for (auto &batch : queue.close())
        batch.ack->fail("the packet queue is closed");
}

kit::Task<> sendBatch(std::shared_ptr<OutgoingPacketQueue> queue,
                      std::vector<std::string> packets) {
    // The ack is held both here and in the batch, so the answer can still arrive after the batch
    // has left the queue.
    auto ack = std::make_shared<BatchAck>();
    if (!queue->push(Batch{std::move(packets), ack}))
        throw StreamError(StreamErrorKind::sendFailed, "the packet queue is closed");
    kit::Task<> answered = ack->answered();
    co_await std::move(answered);
}

roomproto::DataPacket NativeTextWriter::packet() const {
    roomproto::DataPacket packet;
    packet.set_kind(roomproto::DataPacket_Kind_RELIABLE);
    for (const auto &d : _destinations)
        packet.add_destination_identities(d);
    return packet;
}

kit::Task<> NativeTextWriter::write(std::string text) {
    if (_closed || _released)
        throw StreamError(StreamErrorKind::alreadyClosed, "stream " + _id + " is closed");
    std::vector<std::string> packets;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t take = utf8PrefixLength(rest, kChunkSize);
        // Not valid UTF-8 at the cut: cut at the byte limit rather than loop forever.
        if (take == 0) take = std::min(rest.size(), kChunkSize);
        roomproto::DataPacket p = packet();
        auto *chunk = p.mutable_stream_chunk();
        chunk->set_stream_id(_id);
        // The index runs on across writes: if the first write used 0 and 1, the next one starts at
        // 2. Numbers are used up here, before the batch is sent.
        chunk->set_chunk_index(_nextIndex++);
        chunk->set_content(std::string(rest.substr(0, take)));
        packets.push_back(p.SerializeAsString());
        rest.remove_prefix(take);
    }
    // Empty text builds no chunk, so the call finishes without queueing or waiting for anything.
    if (packets.empty()) co_return;
    kit::Task<> sending = sendBatch(_queue, std::move(packets));
    co_await std::move(sending);
}

kit::Task<> NativeTextWriter::close() {
    if (_closed || _released)
        throw StreamError(StreamErrorKind::alreadyClosed, "stream " + _id + " is closed");
    // Set before the wait, so a write or second close made while the trailer is pending fails. It
    // stays set even if sending the trailer fails.
    _closed = true;
    roomproto::DataPacket p = packet();
    p.mutable_stream_trailer()->set_stream_id(_id);
    kit::Task<> sending = sendBatch(_queue, {p.SerializeAsString()});
    co_await std::move(sending);
}

std::pair<std::shared_ptr<OutgoingStreamManager>, std::shared_ptr<OutgoingPacketQueue>>
OutgoingStreamManager::make(std::shared_ptr<RemoteParticipantRegistry> registry) {
    auto queue = std::make_shared<OutgoingPacketQueue>();
    return {std::make_shared<OutgoingStreamManager>(std::move(registry), queue), queue};
}

kit::Task<std::shared_ptr<NativeTextWriter>>
OutgoingStreamManager::openTextStream(TextStreamOptions options) {
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    auto writer = std::make_shared<NativeTextWriter>(_queue, id, options.destinationIdentities);
    roomproto::DataPacket p;
    p.set_kind(roomproto::DataPacket_Kind_RELIABLE);
    for (const auto &d : options.destinationIdentities)
        p.add_destination_identities(d);
    auto *header = p.mutable_stream_header();
    header->set_stream_id(id);
    header->set_timestamp(kit::Clock::I().now());
    header->set_topic(options.topic);
    header->set_mime_type("text/plain");
    header->set_encryption_type(roomproto::Encryption_Type_NONE);
    for (const auto &[k, v] : options.attributes)
        (*header->mutable_attributes())[k] = v;
    auto *text = header->mutable_text_header();
    text->set_operation_type(roomproto::DataStream_OperationType_CREATE);
    for (const auto &a : options.attachedStreamIds)
        text->add_attached_stream_ids(a);
    text->set_generated(options.generated);
    kit::Task<> sending = sendBatch(_queue, {p.SerializeAsString()});
    // The caller gets the writer only after this wait, so no chunk can be queued ahead of the
    // header. If the header fails, the error leaves here and no writer is returned.
    co_await std::move(sending);
    co_return writer;
}

} // namespace roomwire::streamlib
