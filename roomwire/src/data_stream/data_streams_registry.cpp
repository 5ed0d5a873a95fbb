/*
 * Answers the library's questions about remote participants by looking them up in the room at the
 * time of the call. Every method checks `_alive` before it touches `_room`, because that raw
 * pointer does not keep the room alive. An expired owner or an unknown identity gives a neutral
 * answer, an empty list or 0.
 */
#include "roomwire/src/data_stream/data_streams_registry.h"

#include "roomwire/src/core/room.h"
#include "roomwire/src/participant/remote_participant.h"

namespace roomwire {

std::vector<std::string> DataStreamsRegistry::remoteIdentities() {
    std::vector<std::string> out;
    if (_alive.expired()) return out;
    for (const auto &participant : _room->remoteParticipants().participants())
        out.push_back(participant->identity());
    return out;
}

std::vector<streamlib::Capability>
DataStreamsRegistry::remoteCapabilities(const std::string &identity) {
    std::vector<streamlib::Capability> out;
    if (_alive.expired()) return out;
    const auto participant = _room->remoteParticipants().byIdentity(identity);
    if (!participant) return out;
    // A capability other than `packetTrailer` comes out as `compressionDeflateRaw`.
    for (const ClientCapability c : participant->capabilities())
        out.push_back(c == ClientCapability::packetTrailer
                          ? streamlib::Capability::packetTrailer
                          : streamlib::Capability::compressionDeflateRaw);
    return out;
}

int DataStreamsRegistry::remoteClientProtocol(const std::string &identity) {
    if (_alive.expired()) return 0;
    const auto participant = _room->remoteParticipants().byIdentity(identity);
    if (!participant) return 0;
    switch (participant->clientProtocol()) {
    case ClientProtocolVersion::v2:
        return 2;
    case ClientProtocolVersion::v1:
        return 1;
    // `v0` and a version not listed here leave the switch for the 0 below.
    case ClientProtocolVersion::v0:
        break;
    }
    return 0;
}

} // namespace roomwire
