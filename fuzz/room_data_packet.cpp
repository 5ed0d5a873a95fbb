// Data packets from the other participants of a call, as the room engine takes them apart: the
// packet is decoded, its value picked (and the value of an RPC response and the content of a
// stream header), speaker levels made finite, and the whole written as a log line.

#include "roomwire/src/core/rtc_conversions.h"
#include "roomwire/src/core/safe_proto_text.h"
#include "roomwire/src/proto/data_packet.pb.h"
#include "roomwire/src/proto/oneof_cases.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    roomproto::DataPacket packet;
    if (!packet.ParseFromArray(data, static_cast<int>(size))) return 0;
    using V = roomproto::DataPacket_Value;
    const V value = roomproto::whichValue(packet);
    (void)roomproto::toString(value);
    switch (value) {
    case V::speaker:
        for (const auto &s : roomwire::withFiniteLevels(packet.speaker().speakers()))
            if (!std::isfinite(s.level())) std::abort();
        break;
    case V::rpcResponse:
        (void)roomproto::toString(roomproto::whichValue(packet.rpc_response()));
        break;
    case V::streamHeader:
        (void)roomproto::toString(roomproto::whichContentHeader(packet.stream_header()));
        break;
    default:
        break;
    }
    (void)roomwire::safeProtoText(packet);
    return 0;
}
