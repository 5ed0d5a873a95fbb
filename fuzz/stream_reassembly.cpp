// Stream packets from the other participants of a call, reassembled: the input is a sequence of
// packets, each a 2-byte little-endian length and that many bytes, fed one at a time. Whatever
// comes in, the reassembly keeps its caps and its order: content only for an open stream, at
// most the cap per stream, at most the cap of open streams, one end per stream.

#include "roomwire/src/streamlib/stream_reassembler.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>

using namespace roomwire::streamlib;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    StreamReassembler reassembler;
    std::map<StreamKey, std::uint64_t> open;
    const auto check = [&](const std::vector<ReassemblyEvent> &events) {
        for (const auto &event : events) {
            if (const auto *o = std::get_if<StreamOpened>(&event)) {
                if (!open.emplace(o->key, 0).second) std::abort();
            } else if (const auto *c = std::get_if<StreamContent>(&event)) {
                const auto it = open.find(c->key);
                if (it == open.end()) std::abort();
                it->second += c->bytes.size();
                if (it->second > kMaxStreamBytes) std::abort();
            } else if (const auto *e = std::get_if<StreamEnded>(&event)) {
                if (open.erase(e->key) != 1) std::abort();
            } else if (const auto *f = std::get_if<StreamFailed>(&event)) {
                if (open.erase(f->key) != 1) std::abort();
            }
        }
        if (open.size() != reassembler.openCount() || open.size() > kMaxOpenStreams) std::abort();
    };
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::size_t(data[at]) | (std::size_t(data[at + 1]) << 8);
        at += 2;
        const std::size_t take = std::min(length, size - at);
        const std::string_view packet(reinterpret_cast<const char *>(data + at), take);
        at += take;
        check(reassembler.feed(packet, roomproto::Encryption_Type_NONE));
    }
    check(reassembler.abortAll());
    if (!open.empty()) std::abort();
    return 0;
}
