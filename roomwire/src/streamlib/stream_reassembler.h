#pragma once

#include "roomwire/src/streamlib/stream_lib.h"

#include <string_view>
#include <variant>
#include <vector>

namespace roomwire::streamlib {

// A stream is known by its sender and its id.
struct StreamKey {
    std::string identity;
    std::string id;
    auto operator<=>(const StreamKey &) const = default;
};

struct StreamOpened {
    StreamKey key;
    StreamInfo info;
};
struct StreamContent {
    StreamKey key;
    std::string bytes;
};
// `attributes` are the merged ones (header, then trailer).
struct StreamEnded {
    StreamKey key;
    Attributes attributes;
};
struct StreamFailed {
    StreamKey key;
    StreamError error;
};
// A packet that belongs to no open stream or breaks the rules; `why` is for the log.
struct PacketIgnored {
    std::string why;
};

using ReassemblyEvent =
    std::variant<StreamOpened, StreamContent, StreamEnded, StreamFailed, PacketIgnored>;

// The reassembly rules of stream_lib.h as a pure state machine: feed one serialised DataPacket
// at a time and see what comes out, in order. No I/O, no clock, no event loop: the caller tells
// the time (monotonic milliseconds) with each packet and asks for idle streams to be dropped.
class StreamReassembler {
public:
    std::vector<ReassemblyEvent> feed(std::string_view serialisedPacket,
                                      roomproto::Encryption_Type encryption,
                                      std::int64_t nowMs = 0);
    // Ends the open streams of one sender (or all) with an `aborted` error.
    std::vector<ReassemblyEvent> abortFrom(const std::string &identity);
    std::vector<ReassemblyEvent> abortAll();
    // Ends, as incomplete, every stream that received nothing for kStreamIdleMs up to `nowMs`.
    std::vector<ReassemblyEvent> expireIdle(std::int64_t nowMs);
    // When the next stream turns idle, if any is open.
    std::optional<std::int64_t> nextIdleAt() const;

    std::size_t openCount() const { return _open.size(); }
    std::size_t openCountFrom(const std::string &identity) const;

private:
    struct Open {
        Attributes attributes;
        std::optional<std::uint64_t> totalLength;
        std::uint64_t received = 0;
        std::uint64_t nextIndex = 0;
        std::int64_t lastMs = 0;
    };

    void onHeader(const std::string &identity, const roomproto::DataStream_Header &header,
                  roomproto::Encryption_Type encryption, std::int64_t nowMs,
                  std::vector<ReassemblyEvent> &out);
    void onChunk(const std::string &identity, const roomproto::DataStream_Chunk &chunk,
                 std::int64_t nowMs, std::vector<ReassemblyEvent> &out);
    void onTrailer(const std::string &identity, const roomproto::DataStream_Trailer &trailer,
                   std::vector<ReassemblyEvent> &out);
    // Counts `bytes` against the caps and passes them on, or fails the stream.
    void addContent(const StreamKey &key, Open &open, std::string bytes,
                    std::vector<ReassemblyEvent> &out);
    void fail(const StreamKey &key, StreamError error, std::vector<ReassemblyEvent> &out);

    std::map<StreamKey, Open> _open;
};

} // namespace roomwire::streamlib
