#pragma once

#include "platform/webrtc/engine.h"
#include "roomwire/src/core/connection_types.h"
#include "roomwire/src/support/events_emitter.h"
#include "roomwire/src/support/roomwire_event.h"
#include "roomwire/src/track/options.h"

#include <memory>

namespace roomwire {

class Engine;
class NativeDataStreams;

// What a participant and its publications use of the room that owns them. The room outlives its
// participants.
class ParticipantRoom {
public:
    virtual ~ParticipantRoom() = default;
    virtual Engine &engine() = 0;
    virtual const std::shared_ptr<EventsEmitter<RoomEvent>> &roomEvents() const = 0;
    // The WebRTC engine that captures local media.
    virtual std::shared_ptr<webrtc::Engine> rtc() const = 0;
    virtual const RoomOptions &roomOptions() const = 0;
    virtual RoomTrackDefaults &trackDefaults() = 0;
    // The room's data streams; null when none answer for the room.
    virtual NativeDataStreams *dataStreams() { return nullptr; }
};

} // namespace roomwire
