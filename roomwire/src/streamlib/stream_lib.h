#pragma once

// The room client's data-stream library: it frames outgoing streams into DataPacket messages and
// reassembles incoming ones. Our own format rules, which both ends of this client follow:
//
// Framing. A stream is one header packet, zero or more chunk packets and one trailer packet, all
// RELIABLE, all carrying the same stream id.
// - The header carries the id, topic, mime type ("text/plain" for text), a timestamp in ms since
//   the epoch, the attributes and, for text, a text header; a byte stream has a byte header with
//   its name. This library never announces a total length and never compresses.
// - Chunks are numbered from 0 without gaps. A chunk carries at most kChunkSize content bytes.
//   Text is split only between characters, so every chunk is valid UTF-8 on its own (readers
//   decode each chunk separately).
// - The trailer goes when the writer is closed, after every chunk of the stream; it is what ends
//   the stream for the receiver. An empty reason is a normal end; any other reason is the
//   sender's explanation of an abnormal end. The trailer's attributes are merged into the
//   header's.
//
// Reassembly. Incoming streams are keyed by the sender's identity (as the server stamped it on
// the packet) and the stream id, so no participant can add to another one's stream.
// - Attribute merge: once the trailer arrived, a stream's attributes are the header's, with each
//   key the trailer also carries taking the trailer's value.
// - A header whose id is already open for that sender is ignored. A byte header makes a byte
//   stream; anything else a text stream. Inline content counts as the stream's first content.
// - A chunk whose index skips ahead ends the stream as incomplete; one already seen is ignored.
//   Chunks and trailers of streams that are not open are ignored.
// - A trailer that arrives before the announced length ends the stream as incomplete.
//
// Caps, so that a peer cannot exhaust memory:
// - kMaxStreamBytes: no stream carries more content, whatever it announced. A header announcing
//   more, or content beyond it (or beyond an announced length), ends the stream with a
//   length-exceeded error. The content held for a reader is bounded by it.
// - kMaxOpenStreams: incoming streams open at once, over all senders; further headers are
//   ignored until one ends.
// - kMaxOpenStreamsPerSender: incoming streams one sender holds open at once; its further
//   headers are ignored until one of its own ends. No participant can take every place and so
//   block the streams of the others (remote procedure calls travel as streams too).
// - kStreamIdleMs: a stream that received nothing (header, chunk) for this long ends as
//   incomplete, so a sender that stopped sending holds no place for ever. Time is the caller's
//   monotonic milliseconds.
// - kMaxHeaderBytes: the serialised size of a header; a larger one opens a stream that fails at
//   once with a header-too-large error.
// - Compressed or encrypted streams are not supported: they fail at once with a decompression
//   or encryption-type-mismatch error.

#include "kit/errors.h"
#include "roomwire/src/proto/data_packet.pb.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace roomwire::streamlib {

constexpr std::size_t kChunkSize = 15'000;
constexpr std::uint64_t kMaxStreamBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxOpenStreams = 32;
constexpr std::size_t kMaxOpenStreamsPerSender = 8;
constexpr std::int64_t kStreamIdleMs = 30'000;
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

enum class StreamErrorKind {
    decompressionFailed,
    invalidUtf8,
    payloadTooLarge,
    headerTooLarge,
    lengthExceeded,
    encryptionTypeMismatch,
    incomplete,
    alreadyClosed,
    // Ended by the sender (a trailer with a reason), by the sender leaving, or by a reset.
    aborted,
    // A batch that could not be sent.
    sendFailed,
};

// A failure of the library. For an encryption mismatch, `expected` and `received` are set.
class StreamError : public kit::Exception {
public:
    StreamError(StreamErrorKind kind, std::string message,
                std::optional<roomproto::Encryption_Type> expected = std::nullopt,
                std::optional<roomproto::Encryption_Type> received = std::nullopt)
        : kit::Exception(std::move(message)), _kind(kind), _expected(expected),
          _received(received) {}
    StreamErrorKind kind() const { return _kind; }
    std::optional<roomproto::Encryption_Type> expected() const { return _expected; }
    std::optional<roomproto::Encryption_Type> received() const { return _received; }
    std::string typeName() const override { return "StreamError"; }
    std::string toString() const override { return message(); }

private:
    StreamErrorKind _kind;
    std::optional<roomproto::Encryption_Type> _expected;
    std::optional<roomproto::Encryption_Type> _received;
};

using Attributes = std::map<std::string, std::string>;

// What a header said about a stream; `attributes` also holds the trailer's once it arrived.
struct StreamInfo {
    std::string id;
    std::string topic;
    std::string mimeType;
    std::int64_t timestamp = 0;
    std::optional<std::uint64_t> totalLength;
    Attributes attributes;
    bool isText = true;
    // Byte streams only.
    std::string name;
};

enum class Capability { packetTrailer, compressionDeflateRaw };

// What the library may ask about the room's remote participants.
class RemoteParticipantRegistry {
public:
    virtual ~RemoteParticipantRegistry() = default;
    virtual std::vector<std::string> remoteIdentities() = 0;
    virtual std::vector<Capability> remoteCapabilities(const std::string &identity) = 0;
    virtual int remoteClientProtocol(const std::string &identity) = 0;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool isValidUtf8(std::string_view bytes);
// The length of the longest prefix of at most `maxBytes` that ends between characters, assuming
// valid UTF-8.
std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes);

} // namespace roomwire::streamlib
