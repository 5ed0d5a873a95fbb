/*
 * Builds stream packets for the reassembly tests. The header, chunk and trailer builders start
 * from the same reliable packet stamped with the sender's identity, then fill in their own part
 * and return it by value, so a test can alter it before feeding it. Nothing here checks ids, order
 * or lengths, which lets a test put together broken sequences as easily as good ones.
 */
#pragma once

// Hand-made stream packets, as a sender would put them on the wire.

#include "roomwire/src/proto/data_packet.pb.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace stream_packets {

using Attrs = std::map<std::string, std::string>;

inline roomproto::DataPacket from(const std::string &identity) {
    roomproto::DataPacket p;
    p.set_kind(roomproto::DataPacket_Kind_RELIABLE);
    p.set_participant_identity(identity);
    return p;
}

inline roomproto::DataPacket header(const std::string &identity, const std::string &id,
                                    const std::string &topic, Attrs attrs = {},
                                    std::optional<std::uint64_t> totalLength = std::nullopt) {
    auto p = from(identity);
    auto *h = p.mutable_stream_header();
    h->set_stream_id(id);
    h->set_topic(topic);
    h->set_mime_type("text/plain");
    h->set_timestamp(1'700'000'000'000);
    // With no length given the field stays unset, which is how a test makes a stream of
    // unannounced length.
    if (totalLength) h->set_total_length(*totalLength);
    for (const auto &[k, v] : attrs)
        (*h->mutable_attributes())[k] = v;
    // Asking for the mutable text header is enough to mark it present, even though it stays empty.
    h->mutable_text_header();
    return p;
}

inline roomproto::DataPacket chunk(const std::string &identity, const std::string &id,
                                   std::uint64_t index, const std::string &content) {
    auto p = from(identity);
    auto *c = p.mutable_stream_chunk();
    c->set_stream_id(id);
    c->set_chunk_index(index);
    c->set_content(content);
    return p;
}

inline roomproto::DataPacket trailer(const std::string &identity, const std::string &id,
                                     Attrs attrs = {}, const std::string &reason = {}) {
    auto p = from(identity);
    auto *t = p.mutable_stream_trailer();
    t->set_stream_id(id);
    t->set_reason(reason);
    for (const auto &[k, v] : attrs)
        (*t->mutable_attributes())[k] = v;
    return p;
}

} // namespace stream_packets
