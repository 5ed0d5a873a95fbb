#pragma once

#include "roomwire/src/core/connection_types.h"
#include "roomwire/src/support/roomwire_event.h"

#include <cstdint>
#include <string>

// The room's public events whose fields are plain values. Each is an immutable record; its text
// form is the type's name and its fields in parentheses ("RoomMovedEvent(roomName: r2)").
namespace roomwire {

// Marks the two events that start a reconnect of the room.
struct ReconnectingEvent : virtual RoomwireEvent {};

struct RoomReconnectingEvent : RoomEvent, ReconnectingEvent {
    std::string toString() const override;
};

struct RoomResumingEvent : RoomEvent, ReconnectingEvent {
    std::string toString() const override;
};

struct RoomAttemptReconnectEvent : RoomEvent {
    RoomAttemptReconnectEvent(int attempt, int maxAttemptsRetry, std::int64_t nextRetryDelaysInMs)
        : attempt(attempt), maxAttemptsRetry(maxAttemptsRetry),
          nextRetryDelaysInMs(nextRetryDelaysInMs) {}
    const int attempt;
    const int maxAttemptsRetry;
    const std::int64_t nextRetryDelaysInMs;
    std::string toString() const override;
};

struct RoomReconnectedEvent : RoomEvent {
    std::string toString() const override;
};

struct RoomDisconnectedEvent : RoomEvent {
    explicit RoomDisconnectedEvent(DisconnectReason reason) : reason(reason) {}
    const DisconnectReason reason;
    std::string toString() const override;
};

struct RoomMetadataChangedEvent : RoomEvent {
    explicit RoomMetadataChangedEvent(std::string metadata) : metadata(std::move(metadata)) {}
    const std::string metadata;
    std::string toString() const override;
};

struct RoomRecordingStatusChanged : RoomEvent {
    explicit RoomRecordingStatusChanged(bool activeRecording) : activeRecording(activeRecording) {}
    const bool activeRecording;
    std::string toString() const override;
};

struct RoomMovedEvent : RoomEvent {
    explicit RoomMovedEvent(std::string roomName) : roomName(std::move(roomName)) {}
    const std::string roomName;
    std::string toString() const override;
};

struct AudioPlaybackStatusChanged : RoomEvent {
    explicit AudioPlaybackStatusChanged(bool isPlaying) : isPlaying(isPlaying) {}
    const bool isPlaying;
    std::string toString() const override;
};

// A local track got its first subscriber.
struct LocalTrackSubscribedEvent : RoomEvent, ParticipantEvent {
    explicit LocalTrackSubscribedEvent(std::string trackSid) : trackSid(std::move(trackSid)) {}
    const std::string trackSid;
    std::string toString() const override;
};

// One segment of a transcription.
struct TranscriptionSegment {
    std::string id;
    bool final = false;
    std::string toString() const;
};

} // namespace roomwire
