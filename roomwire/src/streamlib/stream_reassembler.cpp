/*
 * Follows incoming data streams packet by packet and reports what happened as a list of events.
 * feed parses a packet and routes it: a header adds an entry to _open, chunks are checked against
 * that entry and a trailer ends it. The entry leaves the map in the same call that reports the end
 * or failure, so one opening gets at most one closing event, and later chunks or trailers are
 * ignored. Content is not collected here but leaves in the event of the packet that brought it.
 * Idle streams end only when the caller asks through expireIdle.
 */
#include "roomwire/src/streamlib/stream_reassembler.h"

#include <algorithm>

namespace roomwire::streamlib {

namespace {

std::string encryptionName(roomproto::Encryption_Type type) {
    switch (type) {
    case roomproto::Encryption_Type_NONE:
        return "none";
    case roomproto::Encryption_Type_GCM:
        return "gcm";
    case roomproto::Encryption_Type_CUSTOM:
        return "custom";
    }
    // Values without a case above appear in error messages as their number.
    return std::to_string(int(type));
}

} // namespace

std::vector<ReassemblyEvent> StreamReassembler::feed(std::string_view serialisedPacket,
                                                     roomproto::Encryption_Type encryption,
                                                     std::int64_t nowMs) {
    std::vector<ReassemblyEvent> out;
    roomproto::DataPacket packet;
    if (!packet.ParseFromArray(serialisedPacket.data(), int(serialisedPacket.size()))) {
        out.push_back(PacketIgnored{"not a data packet"});
        return out;
    }
    // The sender's identity and the stream id together form the key, so two senders can use the
    // same id without their streams mixing.
    const std::string &identity = packet.participant_identity();
    switch (packet.value_case()) {
    case roomproto::DataPacket::kStreamHeader:
        onHeader(identity, packet.stream_header(), encryption, nowMs, out);
        break;
    case roomproto::DataPacket::kStreamChunk:
        onChunk(identity, packet.stream_chunk(), nowMs, out);
        break;
    case roomproto::DataPacket::kStreamTrailer:
        onTrailer(identity, packet.stream_trailer(), out);
        break;
    default:
        out.push_back(PacketIgnored{"not a stream packet"});
        break;
    }
    return out;
}

void StreamReassembler::onHeader(const std::string &identity,
                                 const roomproto::DataStream_Header &header,
                                 roomproto::Encryption_Type encryption, std::int64_t nowMs,
                                 std::vector<ReassemblyEvent> &out) {
    StreamKey key{identity, header.stream_id()};
    if (key.id.empty()) {
        out.push_back(PacketIgnored{"stream header without an id"});
        return;
    }
    // A repeated header changes nothing in the open stream: its counters, attributes and idle time
    // stay as they were.
    if (_open.contains(key)) {
        out.push_back(PacketIgnored{"stream " + key.id + " is already open"});
        return;
    }
    // Both limits are checked before an entry exists, so a refused stream produces no StreamOpened
    // and its later chunks are ignored too. The new stream is not counted yet, hence >= and not >.
    if (_open.size() >= kMaxOpenStreams) {
        out.push_back(PacketIgnored{"too many open streams, stream " + key.id + " refused"});
        return;
    }
    if (openCountFrom(identity) >= kMaxOpenStreamsPerSender) {
        out.push_back(PacketIgnored{"too many open streams from " + identity + ", stream " +
                                    key.id + " refused"});
        return;
    }
    StreamInfo info;
    info.id = key.id;
    info.topic = header.topic();
    info.mimeType = header.mime_type();
    info.timestamp = header.timestamp();
    if (header.has_total_length()) info.totalLength = header.total_length();
    for (const auto &[k, v] : header.attributes())
        info.attributes[k] = v;
    // Everything without a byte header counts as text, including a header that sets neither kind.
    info.isText = !header.has_byte_header();
    if (!info.isText) info.name = header.byte_header().name();

    Open open;
    // Copied before `info` is moved into the event below. The trailer's attributes are merged into
    // this copy later.
    open.attributes = info.attributes;
    open.totalLength = info.totalLength;
    open.lastMs = nowMs;
    // A map reference survives other insertions but not the erase in `fail`, so nothing may use
    // `entry` after one of the failing branches below.
    auto &entry = _open.emplace(key, std::move(open)).first->second;
    // The opening is reported before the checks that follow, so a stream they reject shows up as
    // opened and then failed, with the reason in the second event. Only the first failing check is
    // reported.
    out.push_back(StreamOpened{key, std::move(info)});

    // A header that names no encryption type counts as unencrypted, so it fails below if its
    // packet arrived with GCM.
    const auto announced =
        header.has_encryption_type() ? header.encryption_type() : roomproto::Encryption_Type_NONE;
    if (header.ByteSizeLong() > kMaxHeaderBytes) {
        fail(key,
             StreamError(StreamErrorKind::headerTooLarge,
                         "stream header of " + std::to_string(header.ByteSizeLong()) +
                             " bytes exceeds the limit of " + std::to_string(kMaxHeaderBytes)),
             out);
    } else if (announced != encryption) {
        fail(key,
             StreamError(StreamErrorKind::encryptionTypeMismatch,
                         "stream encrypted with " + encryptionName(announced) + ", received as " +
                             encryptionName(encryption),
                         encryption, announced),
             out);
    } else if (header.compression() != roomproto::DataStream_CompressionType_NONE) {
        fail(key,
             StreamError(StreamErrorKind::decompressionFailed,
                         "compressed streams are not supported"),
             out);
    } else if (entry.totalLength && *entry.totalLength > kMaxStreamBytes) {
        fail(key,
             StreamError(StreamErrorKind::lengthExceeded,
                         "announced length of " + std::to_string(*entry.totalLength) +
                             " bytes exceeds the limit of " + std::to_string(kMaxStreamBytes)),
             out);
    } else if (header.has_inline_content() && !header.inline_content().empty()) {
        // Inline content counts towards the received bytes but leaves nextIndex alone, so the
        // first chunk after it still has to be number 0. The stream stays open until its trailer.
        addContent(key, entry, header.inline_content(), out);
    }
}

void StreamReassembler::onChunk(const std::string &identity,
                                const roomproto::DataStream_Chunk &chunk, std::int64_t nowMs,
                                std::vector<ReassemblyEvent> &out) {
    StreamKey key{identity, chunk.stream_id()};
    const auto it = _open.find(key);
    if (it == _open.end()) {
        out.push_back(PacketIgnored{"chunk of a stream that is not open: " + key.id});
        return;
    }
    Open &open = it->second;
    // The time never moves backwards: after 500, a packet stamped 400 leaves it at 500. It is
    // updated before the index check, so even a repeated chunk keeps the stream from turning idle.
    open.lastMs = std::max(open.lastMs, nowMs);
    const std::uint64_t index = chunk.chunk_index();
    // Chunks must arrive in order, as nothing is held back for sorting. With nextIndex 3, chunk 2
    // is ignored as a repeat, 3 is taken, and 4 fails the stream because 3 is missing.
    if (index < open.nextIndex) {
        out.push_back(PacketIgnored{"chunk " + std::to_string(index) + " of stream " + key.id +
                                    " seen before"});
        return;
    }
    if (index > open.nextIndex) {
        fail(key,
             StreamError(StreamErrorKind::incomplete, "chunk " + std::to_string(open.nextIndex) +
                                                          " of stream " + key.id + " is missing"),
             out);
        return;
    }
    // Advanced before addContent, because that call may erase the entry `open` refers to. An empty
    // chunk uses up its number but produces no content event.
    open.nextIndex = index + 1;
    if (!chunk.content().empty()) addContent(key, open, chunk.content(), out);
}

void StreamReassembler::onTrailer(const std::string &identity,
                                  const roomproto::DataStream_Trailer &trailer,
                                  std::vector<ReassemblyEvent> &out) {
    StreamKey key{identity, trailer.stream_id()};
    const auto it = _open.find(key);
    if (it == _open.end()) {
        out.push_back(PacketIgnored{"trailer of a stream that is not open: " + key.id});
        return;
    }
    Open &open = it->second;
    // Checked before the length, so a stream the sender broke off is reported as aborted and not
    // as incomplete.
    if (!trailer.reason().empty()) {
        fail(key,
             StreamError(StreamErrorKind::aborted,
                         "stream ended by the sender: " + trailer.reason()),
             out);
        return;
    }
    // Only a shortfall can show up here, since addContent already fails a stream that exceeds its
    // announced length. With 10 bytes announced and 7 received the stream is incomplete; without
    // an announced length any amount will do.
    if (open.totalLength && open.received < *open.totalLength) {
        fail(key,
             StreamError(StreamErrorKind::incomplete,
                         "stream ended after " + std::to_string(open.received) + " of " +
                             std::to_string(*open.totalLength) + " bytes"),
             out);
        return;
    }
    // Moved out before the erase below destroys the entry. Where header and trailer use the same
    // attribute name, the trailer's value wins.
    Attributes merged = std::move(open.attributes);
    for (const auto &[k, v] : trailer.attributes())
        merged[k] = v;
    _open.erase(it);
    out.push_back(StreamEnded{std::move(key), std::move(merged)});
}

void StreamReassembler::addContent(const StreamKey &key, Open &open, std::string bytes,
                                   std::vector<ReassemblyEvent> &out) {
    const std::uint64_t total = open.received + bytes.size();
    const std::uint64_t limit =
        open.totalLength ? std::min(*open.totalLength, kMaxStreamBytes) : kMaxStreamBytes;
    // Content that would cross the limit is dropped whole. With a limit of 10 and 8 bytes
    // received, 2 more are accepted, while 3 more make 11 and fail the stream without passing any
    // of them on.
    if (total > limit) {
        fail(key,
             StreamError(StreamErrorKind::lengthExceeded,
                         "stream " + key.id + " carried " + std::to_string(total) +
                             " bytes, more than " + std::to_string(limit)),
             out);
        return;
    }
    open.received = total;
    out.push_back(StreamContent{key, std::move(bytes)});
}

// `key` must not refer to the key stored in the map, because it is still read after the erase. The
// callers pass a StreamKey of their own.
void StreamReassembler::fail(const StreamKey &key, StreamError error,
                             std::vector<ReassemblyEvent> &out) {
    _open.erase(key);
    out.push_back(StreamFailed{key, std::move(error)});
}

std::vector<ReassemblyEvent> StreamReassembler::abortFrom(const std::string &identity) {
    std::vector<ReassemblyEvent> out;
    for (auto it = _open.begin(); it != _open.end();) {
        if (it->first.identity != identity) {
            ++it;
            continue;
        }
        // Copied first, since the erase destroys the stored key. The erase also returns the
        // iterator from which the loop goes on.
        StreamKey key = it->first;
        it = _open.erase(it);
        out.push_back(StreamFailed{
            std::move(key), StreamError(StreamErrorKind::aborted, "the sender left the room")});
    }
    return out;
}

std::size_t StreamReassembler::openCountFrom(const std::string &identity) const {
    std::size_t n = 0;
    for (const auto &[key, open] : _open)
        if (key.identity == identity) ++n;
    return n;
}

std::vector<ReassemblyEvent> StreamReassembler::expireIdle(std::int64_t nowMs) {
    std::vector<ReassemblyEvent> out;
    for (auto it = _open.begin(); it != _open.end();) {
        // A stream idle for exactly kStreamIdleMs is already dropped. This matches nextIdleAt:
        // calling expireIdle at the time it returned ends the stream that was due.
        if (nowMs - it->second.lastMs < kStreamIdleMs) {
            ++it;
            continue;
        }
        StreamKey key = it->first;
        const std::int64_t idle = nowMs - it->second.lastMs;
        it = _open.erase(it);
        out.push_back(StreamFailed{key, StreamError(StreamErrorKind::incomplete,
                                                    "stream " + key.id + " received nothing for " +
                                                        std::to_string(idle) + " ms")});
    }
    return out;
}

std::optional<std::int64_t> StreamReassembler::nextIdleAt() const {
    std::optional<std::int64_t> first;
    // The map is ordered by key and not by time, so finding the stream that has been quiet longest
    // takes a full scan.
    for (const auto &[key, open] : _open)
        if (!first || open.lastMs < *first) first = open.lastMs;
    if (!first) return std::nullopt;
    return *first + kStreamIdleMs;
}

std::vector<ReassemblyEvent> StreamReassembler::abortAll() {
    std::vector<ReassemblyEvent> out;
    // The entries stay in place during the loop and are cleared together afterwards, so the
    // iteration remains valid.
    for (auto &[key, open] : _open)
        out.push_back(StreamFailed{key, StreamError(StreamErrorKind::aborted, "stream aborted")});
    _open.clear();
    return out;
}

} // namespace roomwire::streamlib
