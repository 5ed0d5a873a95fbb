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
// at a time and see what comes out, in order. No I/O, no clock, no event loop.
class StreamReassembler {
public:
    std::vector<ReassemblyEvent> feed(std::string_view serialisedPacket,
                                      roomproto::Encryption_Type encryption);
    // Ends the open streams of one sender (or all) with an `aborted` error.
    std::vector<ReassemblyEvent> abortFrom(const std::string &identity);
    std::vector<ReassemblyEvent> abortAll();

    std::size_t openCount() const { return _open.size(); }

private:
    struct Open {
        Attributes attributes;
        std::optional<std::uint64_t> totalLength;
        std::uint64_t received = 0;
        std::uint64_t nextIndex = 0;
    };

    void onHeader(const std::string &identity, const roomproto::DataStream_Header &header,
                  roomproto::Encryption_Type encryption, std::vector<ReassemblyEvent> &out);
    void onChunk(const std::string &identity, const roomproto::DataStream_Chunk &chunk,
                 std::vector<ReassemblyEvent> &out);
    void onTrailer(const std::string &identity, const roomproto::DataStream_Trailer &trailer,
                   std::vector<ReassemblyEvent> &out);
    // Counts `bytes` against the caps and passes them on, or fails the stream.
    void addContent(const StreamKey &key, Open &open, std::string bytes,
                    std::vector<ReassemblyEvent> &out);
    void fail(const StreamKey &key, StreamError error, std::vector<ReassemblyEvent> &out);

    std::map<StreamKey, Open> _open;
};

} // namespace roomwire::streamlib
