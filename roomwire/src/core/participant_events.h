/*
 * Defines each event as a value filled by its constructor and read through const public fields.
 * The base classes follow the route: RoomEvent for room events, ParticipantEvent for participant
 * events, both where a type is used on either emitter. Participants, publications and tracks are
 * held by shared_ptr, so an event that is kept also keeps them alive. Const fields allow an event
 * to be copied but not assigned to. The toString methods are defined in the source file, where the
 * types that are just declared here are complete.
 */
#pragma once

#include "kit/value.h"
#include "roomwire/src/core/event_types.h"
#include "roomwire/src/core/room_events.h"
#include "roomwire/src/support/roomwire_event.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The room's public events that carry participants, publications or tracks. Participant events
// go to the participant's emitter and then to the room's unless a comment says otherwise.
namespace roomwire {

// Declarations are enough because the events hold these types through shared_ptr. A handler that
// calls into one of them has to include its header itself.
class Participant;
class RemoteParticipant;
class LocalParticipant;
class TrackPublication;
class RemoteTrackPublication;
class LocalTrackPublication;
class Track;
class ParticipantPermissions;

// What an event about one publication of one participant carries.
template <class P, class Pub> struct PublicationEventFields {
    // Takes both pointers by value and moves them on, so passing a temporary costs no extra
    // reference count. In the initializers the inner name is the parameter, the outer one the
    // field. Null is accepted and stored as it is.
    PublicationEventFields(std::shared_ptr<P> participant, std::shared_ptr<Pub> publication)
        : participant(std::move(participant)), publication(std::move(publication)) {}
    // Const fixes the pointer, not the object behind it: a handler cannot redirect the event to
    // another participant, but it sees the participant's state at the time it looks, which may
    // have moved on since the event was made.
    const std::shared_ptr<P> participant;
    const std::shared_ptr<Pub> publication;
};

// Room only, while connected.
struct ParticipantConnectedEvent : RoomEvent {
    // explicit keeps a bare participant pointer from turning into an event by implicit conversion.
    explicit ParticipantConnectedEvent(std::shared_ptr<RemoteParticipant> participant)
        : participant(std::move(participant)) {}
    const std::shared_ptr<RemoteParticipant> participant;
    std::string toString() const override;
};

// Room only.
struct ParticipantDisconnectedEvent : RoomEvent {
    explicit ParticipantDisconnectedEvent(std::shared_ptr<RemoteParticipant> participant)
        : participant(std::move(participant)) {}
    // Shared ownership matters here: handlers can still use the participant after the room's
    // collection has dropped its entry.
    const std::shared_ptr<RemoteParticipant> participant;
    std::string toString() const override;
};

// Room only; the local participant among the speakers too.
struct ActiveSpeakersChangedEvent : RoomEvent {
    explicit ActiveSpeakersChangedEvent(std::vector<std::shared_ptr<Participant>> speakers)
        : speakers(std::move(speakers)) {}
    // The event's own list, so later changes to the caller's vector do not reach it. It may be
    // empty.
    const std::vector<std::shared_ptr<Participant>> speakers;
    std::string toString() const override;
};

// Participant only.
struct SpeakingChangedEvent : ParticipantEvent {
    SpeakingChangedEvent(std::shared_ptr<Participant> participant, bool speaking)
        : participant(std::move(participant)), speaking(speaking) {}
    const std::shared_ptr<Participant> participant;
    // Stored apart from the participant, so a handler that runs late still sees the value this
    // event was made with.
    const bool speaking;
    std::string toString() const override;
};

struct ParticipantNameUpdatedEvent : RoomEvent, ParticipantEvent {
    ParticipantNameUpdatedEvent(std::shared_ptr<Participant> participant, std::string name)
        : participant(std::move(participant)), name(std::move(name)) {}
    const std::shared_ptr<Participant> participant;
    // Kept by value: if the participant is renamed again before a handler reads the event, this
    // name stays as given.
    const std::string name;
    std::string toString() const override;
};

struct ParticipantMetadataUpdatedEvent : RoomEvent, ParticipantEvent {
    ParticipantMetadataUpdatedEvent(std::shared_ptr<Participant> participant, std::string metadata)
        : participant(std::move(participant)), metadata(std::move(metadata)) {}
    const std::shared_ptr<Participant> participant;
    // Passed along as an uninterpreted string, and toString prints it whole, however long it is.
    const std::string metadata;
    std::string toString() const override;
};

// `attributes` is the difference: added and changed keys with their new value, removed keys with
// null.
struct ParticipantAttributesChanged : RoomEvent, ParticipantEvent {
    ParticipantAttributesChanged(std::shared_ptr<Participant> participant, kit::Value attributes)
        : participant(std::move(participant)), attributes(std::move(attributes)) {}
    const std::shared_ptr<Participant> participant;
    // Going from {a: 1, b: 2, c: 3} to {b: 5, c: 3, d: 4} gives {a: null, b: 5, d: 4}. The
    // unchanged c is left out, so a missing key means no change, not removal.
    const kit::Value attributes;
    std::string toString() const override;
};

struct ParticipantStateUpdatedEvent : RoomEvent, ParticipantEvent {
    ParticipantStateUpdatedEvent(std::shared_ptr<Participant> participant, ParticipantState state)
        : participant(std::move(participant)), state(state) {}
    const std::shared_ptr<Participant> participant;
    // Prints by name; a value beyond the known names comes out as ParticipantState.unknown.
    const ParticipantState state;
    std::string toString() const override;
};

struct ParticipantPermissionsUpdatedEvent : RoomEvent, ParticipantEvent {
    ParticipantPermissionsUpdatedEvent(std::shared_ptr<Participant> participant,
                                       std::shared_ptr<const ParticipantPermissions> permissions,
                                       std::shared_ptr<const ParticipantPermissions> oldPermissions)
        : participant(std::move(participant)), permissions(std::move(permissions)),
          oldPermissions(std::move(oldPermissions)) {}
    const std::shared_ptr<Participant> participant;
    // Pointers to const, so a handler can read and compare the two sets but not change a
    // participant's permissions through the event.
    const std::shared_ptr<const ParticipantPermissions> permissions;
    const std::shared_ptr<const ParticipantPermissions> oldPermissions;
    std::string toString() const override;
};

struct ParticipantConnectionQualityUpdatedEvent : RoomEvent, ParticipantEvent {
    ParticipantConnectionQualityUpdatedEvent(std::shared_ptr<Participant> participant,
                                             ConnectionQuality connectionQuality)
        : participant(std::move(participant)), connectionQuality(connectionQuality) {}
    const std::shared_ptr<Participant> participant;
    // The enumerators do not rise with quality: lost is 4, above excellent at 3, and unknown is 0,
    // below poor. Compare with the names, not with < or >.
    const ConnectionQuality connectionQuality;
    std::string toString() const override;
};

// The inherited constructor takes the participant first, then the publication, and leaves the two
// event bases to their default constructors. The pair is typed as remote; the local side has
// LocalTrackPublishedEvent.
struct TrackPublishedEvent : RoomEvent,
                             ParticipantEvent,
                             PublicationEventFields<RemoteParticipant, RemoteTrackPublication> {
    using PublicationEventFields<RemoteParticipant, RemoteTrackPublication>::PublicationEventFields;
    std::string toString() const override;
};

// Holds the publication itself, not just an id, so handlers can still inspect it after it has been
// withdrawn.
struct TrackUnpublishedEvent : RoomEvent,
                               ParticipantEvent,
                               PublicationEventFields<RemoteParticipant, RemoteTrackPublication> {
    using PublicationEventFields<RemoteParticipant, RemoteTrackPublication>::PublicationEventFields;
    std::string toString() const override;
};

// Needs a track next to the pair, so it declares its own fields. It does not derive from
// PublicationEventFields, and generic code written against that struct will not accept it.
struct TrackSubscribedEvent : RoomEvent, ParticipantEvent {
    TrackSubscribedEvent(std::shared_ptr<RemoteParticipant> participant,
                         std::shared_ptr<RemoteTrackPublication> publication,
                         std::shared_ptr<Track> track)
        : participant(std::move(participant)), publication(std::move(publication)),
          track(std::move(track)) {}
    const std::shared_ptr<RemoteParticipant> participant;
    const std::shared_ptr<RemoteTrackPublication> publication;
    const std::shared_ptr<Track> track;
    std::string toString() const override;
};

struct TrackUnsubscribedEvent : RoomEvent, ParticipantEvent {
    TrackUnsubscribedEvent(std::shared_ptr<RemoteParticipant> participant,
                           std::shared_ptr<RemoteTrackPublication> publication,
                           std::shared_ptr<Track> track)
        : participant(std::move(participant)), publication(std::move(publication)),
          track(std::move(track)) {}
    const std::shared_ptr<RemoteParticipant> participant;
    const std::shared_ptr<RemoteTrackPublication> publication;
    // Kept here directly, so a handler need not ask the publication for the track it is to detach.
    // May be null, which toString prints as null.
    const std::shared_ptr<Track> track;
    std::string toString() const override;
};

// Also thrown by the participant when a received track cannot be attached; the room reports it.
struct TrackSubscriptionExceptionEvent : RoomEvent, ParticipantEvent, std::exception {
    // Defined in the source file because it builds the text at once, which needs the complete
    // participant type.
    TrackSubscriptionExceptionEvent(std::shared_ptr<RemoteParticipant> participant,
                                    std::optional<std::string> sid,
                                    TrackSubscribeFailReason reason);
    const std::shared_ptr<RemoteParticipant> participant;
    // Without a value toString shows "null"; an empty string would show as nothing after "sid: ".
    const std::optional<std::string> sid;
    const TrackSubscribeFailReason reason;
    std::string toString() const override;
    // The pointer leads into this object's _text and is good only as long as the event lives.
    // Returning ready text keeps the noexcept promise, as nothing is allocated here.
    const char *what() const noexcept override { return _text.c_str(); }

private:
    // Not const like the fields above, because the constructor body assigns it once those are set.
    // It is not rebuilt afterwards, which is sound because the fields cannot be reassigned.
    std::string _text;
};

// Participant only when the publication reports it; room only, while connected, from the room.
struct TrackSubscriptionPermissionChangedEvent : RoomEvent, ParticipantEvent {
    TrackSubscriptionPermissionChangedEvent(std::shared_ptr<RemoteParticipant> participant,
                                            std::shared_ptr<RemoteTrackPublication> publication,
                                            TrackSubscriptionState state)
        : participant(std::move(participant)), publication(std::move(publication)), state(state) {}
    const std::shared_ptr<RemoteParticipant> participant;
    const std::shared_ptr<RemoteTrackPublication> publication;
    // The state reported with this event, held by value; the publication may have changed again by
    // the time a handler runs.
    const TrackSubscriptionState state;
    std::string toString() const override;
};

// Participant only when the publication reports it; room only, while connected, from the room.
struct TrackStreamStateUpdatedEvent : RoomEvent, ParticipantEvent {
    TrackStreamStateUpdatedEvent(std::shared_ptr<RemoteParticipant> participant,
                                 std::shared_ptr<RemoteTrackPublication> publication,
                                 StreamState streamState)
        : participant(std::move(participant)), publication(std::move(publication)),
          streamState(streamState) {}
    const std::shared_ptr<RemoteParticipant> participant;
    const std::shared_ptr<RemoteTrackPublication> publication;
    // Held by value for handlers that run late. A value outside the two names prints as
    // StreamState.active.
    const StreamState streamState;
    std::string toString() const override;
};

// Typed on the general Participant and TrackPublication, unlike the publish events, so a handler
// that needs members of the remote or local types has to cast.
struct TrackMutedEvent : RoomEvent,
                         ParticipantEvent,
                         PublicationEventFields<Participant, TrackPublication> {
    using PublicationEventFields<Participant, TrackPublication>::PublicationEventFields;
    std::string toString() const override;
};

struct TrackUnmutedEvent : RoomEvent,
                           ParticipantEvent,
                           PublicationEventFields<Participant, TrackPublication> {
    using PublicationEventFields<Participant, TrackPublication>::PublicationEventFields;
    std::string toString() const override;
};

// Not related by type to TrackPublishedEvent, so a handler for that event does not take this one.
// Code that follows both local and remote tracks needs a handler for each.
struct LocalTrackPublishedEvent : RoomEvent,
                                  ParticipantEvent,
                                  PublicationEventFields<LocalParticipant, LocalTrackPublication> {
    using PublicationEventFields<LocalParticipant, LocalTrackPublication>::PublicationEventFields;
    std::string toString() const override;
};

struct LocalTrackUnpublishedEvent
    : RoomEvent,
      ParticipantEvent,
      PublicationEventFields<LocalParticipant, LocalTrackPublication> {
    using PublicationEventFields<LocalParticipant, LocalTrackPublication>::PublicationEventFields;
    std::string toString() const override;
};

// To the participant's emitter when the sender is known, then to the room's.
struct DataReceivedEvent : RoomEvent, ParticipantEvent {
    DataReceivedEvent(std::shared_ptr<RemoteParticipant> participant,
                      std::string participantIdentity, std::string topic, std::string data)
        : participant(std::move(participant)), participantIdentity(std::move(participantIdentity)),
          topic(std::move(topic)), data(std::move(data)) {}
    const std::shared_ptr<RemoteParticipant> participant; // null when unknown
    // Separate from the pointer, so the event can name its sender even when participant is null.
    const std::string participantIdentity;
    const std::string topic;
    // Take the length from size(): a zero byte may stand in the middle, and reading through
    // c_str() as text would stop there.
    const std::string data; // bytes
    std::string toString() const override;
};

struct TranscriptionEvent : RoomEvent, ParticipantEvent {
    TranscriptionEvent(std::shared_ptr<Participant> participant,
                       std::shared_ptr<TrackPublication> publication,
                       std::vector<TranscriptionSegment> segments)
        : participant(std::move(participant)), publication(std::move(publication)),
          segments(std::move(segments)) {}
    const std::shared_ptr<Participant> participant;
    const std::shared_ptr<TrackPublication> publication; // null when unknown
    // The segments belong to the event and stay valid for as long as it is kept. The list may be
    // empty.
    const std::vector<TranscriptionSegment> segments;
    std::string toString() const override;
};

} // namespace roomwire
