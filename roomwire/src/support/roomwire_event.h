#pragma once

#include <string>

namespace roomwire {

// The base of every room-client event. Families and markers derive from it virtually, so that
// one event type can belong to two families (a signal event that the engine re-emits) and still
// be one RoomwireEvent.
struct RoomwireEvent {
    virtual ~RoomwireEvent() = default;
    // The event's text in log lines; the class name unless the event says more.
    virtual std::string toString() const;
};

// Marks events meant for the room client itself rather than for the app.
struct InternalEvent : virtual RoomwireEvent {};

// One family per kind of emitter; an emitter of a family carries only that family's events.
struct RoomEvent : virtual RoomwireEvent {};
struct ParticipantEvent : virtual RoomwireEvent {};
struct TrackEvent : virtual RoomwireEvent {};
struct EngineEvent : virtual InternalEvent {};
struct SignalEvent : virtual InternalEvent {};

} // namespace roomwire
