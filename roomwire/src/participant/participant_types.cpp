/*
 * Translates participant values between the protocol and the program's own types, and works out
 * what changed between two maps. The functions keep no state and can be called in any order;
 * mapDiff calls itself for nested objects.
 */
#include "roomwire/src/participant/participant_types.h"

#include "roomwire/src/proto/models.pb.h"

namespace roomwire {

int protocolValue(ClientCapability capability) {
    switch (capability) {
    case ClientCapability::packetTrailer:
        return roomproto::ClientInfo::CAP_PACKET_TRAILER;
    case ClientCapability::compressionDeflateRaw:
        return roomproto::ClientInfo::CAP_COMPRESSION_DEFLATE_RAW;
    }
    return 0;
}

std::string toString(ClientProtocolVersion version) {
    switch (version) {
    case ClientProtocolVersion::v1:
        return "ClientProtocolVersion.v1";
    case ClientProtocolVersion::v2:
        return "ClientProtocolVersion.v2";
    case ClientProtocolVersion::v0:
        break;
    }
    return "ClientProtocolVersion.v0";
}

std::string ParticipantPermissions::toString() const {
    auto b = [](bool v) { return v ? std::string("true") : std::string("false"); };
    std::string sources;
    for (auto s : canPublishSources)
        sources += (sources.empty() ? "" : ", ") + roomproto::TrackSource_Name(s);
    return "ParticipantPermissions(canSubscribe: " + b(canSubscribe) +
           ", canPublish: " + b(canPublish) + ", canPublishData: " + b(canPublishData) +
           ", hidden: " + b(hidden) + ", canUpdateMetadata: " + b(canUpdateMetadata) +
           ", canPublishSources: [" + sources + "])";
}

ParticipantPermissions toLKType(const roomproto::ParticipantPermission &p) {
    std::vector<roomproto::TrackSource> sources;
    // The protocol delivers the sources as plain ints, and a number without a name in the enum is
    // kept as it is.
    for (int s : p.can_publish_sources())
        sources.push_back(static_cast<roomproto::TrackSource>(s));
    return ParticipantPermissions(p.can_subscribe(), p.can_publish(), p.can_publish_data(),
                                  p.hidden(), p.can_update_metadata(), std::move(sources));
}

// Splits at the first bar only: "a|b|c" gives "a" and "b|c". Without a bar the whole text comes
// first and the second part is empty.
std::pair<std::string, std::string> unpackStreamId(const std::string &streamId) {
    const auto bar = streamId.find('|');
    if (bar == std::string::npos) return {streamId, ""};
    return {streamId.substr(0, bar), streamId.substr(bar + 1)};
}

// From {a: 1, b: 2} to {b: 3, c: 4} the result is {a: 1, b: 3, c: 4}. An argument that is not an
// object counts as an empty map.
kit::Value mapDiff(const kit::Value &oldMap, const kit::Value &newMap) {
    kit::Value diff = kit::Value::object();
    // A working copy of the new map: keys also found in the old map are erased from it, so what is
    // left at the end was added.
    kit::Value remaining = newMap.is_object() ? newMap : kit::Value::object();
    if (oldMap.is_object()) {
        for (auto it = oldMap.begin(); it != oldMap.end(); ++it) {
            const std::string &key = it.key();
            if (!remaining.contains(key)) {
                // A removed key is told with the value it had.
                diff[key] = it.value();
                continue;
            }
            const kit::Value &next = remaining[key];
            if (it.value().is_object() && next.is_object())
                diff[key] = mapDiff(it.value(), next);
            else if (it.value() != next)
                diff[key] = next;
            // Has to follow the comparisons, because next refers to the value inside remaining
            // that this erases.
            remaining.erase(key);
        }
    }
    for (auto it = remaining.begin(); it != remaining.end(); ++it)
        diff[it.key()] = it.value();
    // Nested objects without differences leave an empty object in diff, which is dropped here. An
    // added or removed key whose value is an empty object is dropped too.
    kit::Value out = kit::Value::object();
    for (auto it = diff.begin(); it != diff.end(); ++it)
        if (!(it.value().is_object() && it.value().empty())) out[it.key()] = it.value();
    return out;
}

} // namespace roomwire
