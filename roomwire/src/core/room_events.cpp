/*
 * Turns room events into one line of readable text, in the form Name(field: value). The methods
 * read only their own event's fields and change nothing; events without fields print empty
 * parentheses. Strings are inserted as they are, without quotes or escaping, so a comma or line
 * break in metadata shows up unchanged.
 */
#include "roomwire/src/core/room_events.h"

namespace roomwire {

namespace {

// std::to_string would print a bool as 1 or 0.
std::string boolText(bool b) { return b ? "true" : "false"; }

} // namespace

std::string RoomReconnectingEvent::toString() const { return "RoomReconnectingEvent()"; }
std::string RoomResumingEvent::toString() const { return "RoomResumingEvent()"; }
std::string RoomReconnectedEvent::toString() const { return "RoomReconnectedEvent()"; }

std::string RoomAttemptReconnectEvent::toString() const {
    // Attempt 2 of 10 with a delay of 300 gives "RoomAttemptReconnectEvent(attempt: 2,
    // maxAttemptsRetry: 10, nextRetryDelaysInMs: 300)".
    return "RoomAttemptReconnectEvent(attempt: " + std::to_string(attempt) +
           ", maxAttemptsRetry: " + std::to_string(maxAttemptsRetry) +
           ", nextRetryDelaysInMs: " + std::to_string(nextRetryDelaysInMs) + ")";
}

std::string RoomDisconnectedEvent::toString() const {
    // The namespace must be written out, because inside the class the member toString hides the
    // free function.
    return "RoomDisconnectedEvent(reason: " + roomwire::toString(reason) + ")";
}

std::string RoomMetadataChangedEvent::toString() const {
    return "RoomMetadataChangedEvent(metadata: " + metadata + ")";
}

std::string RoomRecordingStatusChanged::toString() const {
    return "RoomRecordingStatusChanged(activeRecording: " + boolText(activeRecording) + ")";
}

std::string RoomMovedEvent::toString() const {
    return "RoomMovedEvent(roomName: " + roomName + ")";
}

std::string AudioPlaybackStatusChanged::toString() const {
    return "AudioPlaybackStatusChanged(isPlaying: " + boolText(isPlaying) + ")";
}

std::string LocalTrackSubscribedEvent::toString() const {
    return "LocalTrackSubscribedEvent(trackSid: " + trackSid + ")";
}

std::string TranscriptionSegment::toString() const {
    return "TranscriptionSegment(id: " + id + ", final: " + boolText(final) + ")";
}

} // namespace roomwire
