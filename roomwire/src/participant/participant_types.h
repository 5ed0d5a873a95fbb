#pragma once

#include "kit/value.h"
#include "roomwire/src/proto/models.pb.h"

#include <string>
#include <utility>
#include <vector>

// Value types of participants and the support functions the room uses with them.
namespace roomwire {

enum class ClientCapability { packetTrailer, compressionDeflateRaw };
// The protocol value (ClientInfo.Capability) a capability stands for.
int protocolValue(ClientCapability capability);

enum class ClientProtocolVersion { v0, v1, v2 };

std::string toString(ClientProtocolVersion version);

// A member's rights; immutable once built.
class ParticipantPermissions {
public:
    ParticipantPermissions() = default;
    ParticipantPermissions(bool canSubscribe, bool canPublish, bool canPublishData, bool hidden,
                           bool canUpdateMetadata, std::vector<roomproto::TrackSource> sources)
        : canSubscribe(canSubscribe), canPublish(canPublish), canPublishData(canPublishData),
          hidden(hidden), canUpdateMetadata(canUpdateMetadata),
          canPublishSources(std::move(sources)) {}

    bool canSubscribe = false;
    bool canPublish = false;
    bool canPublishData = false;
    bool hidden = false;
    bool canUpdateMetadata = false;
    std::vector<roomproto::TrackSource> canPublishSources;

    bool operator==(const ParticipantPermissions &) const = default;
    std::string toString() const;
};

// Copies the six rights the client keeps; the protocol's other rights are dropped.
ParticipantPermissions toLKType(const roomproto::ParticipantPermission &permission);

// Splits a received stream id "<participant sid>|<track id>" at the first "|"; without one, the
// whole id and an empty text.
std::pair<std::string, std::string> unpackStreamId(const std::string &streamId);

// The difference between two JSON objects: a changed key with its new value, an added key with
// its value, a removed key with its previous value, nested objects compared key by key; entries
// whose difference is an empty object are left out.
kit::Value mapDiff(const kit::Value &oldMap, const kit::Value &newMap);

} // namespace roomwire
