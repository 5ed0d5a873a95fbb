/*
 * Turns the event enumerations into text: each overload pairs its type's name with a table of
 * value names and leaves the lookup to nameOf. The value itself is the index, so a table must list
 * its names in the order the enumerators are declared.
 */
#include "roomwire/src/core/event_types.h"

#include <array>

namespace roomwire {

namespace {

template <std::size_t N>
std::string nameOf(const char *type, const std::array<const char *, N> &names, int value) {
    // A negative value wraps to a huge index here, so the one bound check covers both ends.
    // ParticipantState value 7 fails 7 < 5 and prints as ParticipantState.unknown; for StreamState
    // the fallback is active.
    const auto i = static_cast<std::size_t>(value);
    return std::string(type) + "." + (i < N ? names[i] : names[0]);
}

} // namespace

std::string toString(TrackSubscribeFailReason value) {
    static constexpr std::array<const char *, 4> names = {
        "invalidServerResponse", "noParticipantFound", "notTrackMetadataFound",
        "unsupportedTrackType"};
    return nameOf("TrackSubscribeFailReason", names, static_cast<int>(value));
}

std::string toString(TrackSubscriptionState value) {
    static constexpr std::array<const char *, 3> names = {"unsubscribed", "subscribed",
                                                          "notAllowed"};
    return nameOf("TrackSubscriptionState", names, static_cast<int>(value));
}

std::string toString(StreamState value) {
    static constexpr std::array<const char *, 2> names = {"active", "paused"};
    return nameOf("StreamState", names, static_cast<int>(value));
}

std::string toString(ConnectionQuality value) {
    static constexpr std::array<const char *, 5> names = {"unknown", "poor", "good", "excellent",
                                                          "lost"};
    return nameOf("ConnectionQuality", names, static_cast<int>(value));
}

std::string toString(ParticipantState value) {
    static constexpr std::array<const char *, 5> names = {"unknown", "joining", "joined", "active",
                                                          "disconnected"};
    return nameOf("ParticipantState", names, static_cast<int>(value));
}

} // namespace roomwire
