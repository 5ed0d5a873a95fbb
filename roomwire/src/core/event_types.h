#pragma once

#include <string>

// Enumerations carried by the room's events. Each prints as its type name, "." and the value
// name ("ConnectionQuality.good").
namespace roomwire {

enum class TrackSubscribeFailReason {
    invalidServerResponse,
    noParticipantFound,
    notTrackMetadataFound,
    unsupportedTrackType,
};

enum class TrackSubscriptionState { unsubscribed, subscribed, notAllowed };

enum class StreamState { active, paused };

enum class ConnectionQuality { unknown, poor, good, excellent, lost };

enum class ParticipantState { unknown, joining, joined, active, disconnected };

std::string toString(TrackSubscribeFailReason value);
std::string toString(TrackSubscriptionState value);
std::string toString(StreamState value);
std::string toString(ConnectionQuality value);
std::string toString(ParticipantState value);

} // namespace roomwire
