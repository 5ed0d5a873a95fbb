/*
 * Declares one type per kind of signalling news, all derived from SignalEvent, the type
 * SignalClient emits. The type tells what happened and the fields carry the details; some events
 * keep a whole protobuf message, others just the values taken out of it, and a few have no fields
 * at all. Constructors take the payload by value and store it in const members, so an event can be
 * read by several listeners without one changing it for the next. The toString bodies, and
 * regions(), are defined in the .cpp.
 */
#pragma once

#include "platform/connectivity.h"
#include "platform/webrtc/engine.h"
#include "roomwire/src/core/connection_types.h"
#include "roomwire/src/proto/signal_messages.pb.h"
#include "roomwire/src/support/roomwire_event.h"

#include <optional>
#include <string>
#include <vector>

// What the signalling connection tells the engine. Each event is an immutable record; its text
// form is the type's name and its fields, with every secret shown as "<redacted>".
namespace roomwire {

// Has no fields: the type alone is the message, and its text is a constant.
struct SignalConnectingEvent : SignalEvent {
    std::string toString() const override;
};

struct SignalReconnectingEvent : SignalEvent {
    std::string toString() const override;
};

struct SignalConnectedEvent : SignalEvent {
    std::string toString() const override;
};

struct SignalDisconnectedEvent : SignalEvent {
    // Explicit, so that a bare reason is not silently converted into an event. In the initializer
    // the outer name is the member and the inner one the parameter.
    explicit SignalDisconnectedEvent(DisconnectReason reason) : reason(reason) {}
    // Written without the roomproto namespace, unlike the reason of SignalLeaveEvent, and turned
    // into text by roomwire::toString instead of enumName.
    const DisconnectReason reason;
    std::string toString() const override;
};

// Emitted by the engine, on its own emitter, once it has applied a ReconnectResponse.
struct SignalReconnectedEvent : SignalEvent, EngineEvent {
    std::string toString() const override;
};

struct SignalConnectivityChangedEvent : SignalEvent {
    // Both arguments have the same type, so swapping them still compiles: the earlier list comes
    // first, the new one second.
    SignalConnectivityChangedEvent(platform::ConnectivityList oldState,
                                   platform::ConnectivityList state)
        : oldState(std::move(oldState)), state(std::move(state)) {}
    const platform::ConnectivityList oldState;
    const platform::ConnectivityList state;
    std::string toString() const override;
};

struct SignalJoinResponseEvent : SignalEvent {
    explicit SignalJoinResponseEvent(roomproto::JoinResponse response)
        : response(std::move(response)) {}
    // Being const, this cannot be moved out of the event: std::move on it compiles but makes a
    // copy. The same holds for the other payload members in this file, so bind a reference where a
    // large message is just read.
    const roomproto::JoinResponse response;
    std::string toString() const override;
};

struct SignalReconnectResponseEvent : SignalEvent {
    explicit SignalReconnectResponseEvent(roomproto::ReconnectResponse response)
        : response(std::move(response)) {}
    const roomproto::ReconnectResponse response;
    std::string toString() const override;
};

// Same shape as SignalAnswerEvent, but a separate type, so a handler can tell offer from answer by
// the event's type without looking into the description.
struct SignalOfferEvent : SignalEvent {
    explicit SignalOfferEvent(webrtc::SessionDescription sd) : sd(std::move(sd)) {}
    const webrtc::SessionDescription sd;
    std::string toString() const override;
};

struct SignalAnswerEvent : SignalEvent {
    explicit SignalAnswerEvent(webrtc::SessionDescription sd) : sd(std::move(sd)) {}
    const webrtc::SessionDescription sd;
    std::string toString() const override;
};

struct SignalTrickleEvent : SignalEvent {
    SignalTrickleEvent(webrtc::IceCandidate candidate, roomproto::SignalTarget target)
        : candidate(std::move(candidate)), target(target) {}
    // Its sdpMid and sdpMLineIndex may each be absent, so test them before use.
    const webrtc::IceCandidate candidate;
    const roomproto::SignalTarget target;
    std::string toString() const override;
};

struct SignalParticipantUpdateEvent : SignalEvent {
    explicit SignalParticipantUpdateEvent(std::vector<roomproto::ParticipantInfo> participants)
        : participants(std::move(participants)) {}
    // May hold any number of entries, including none; the constructor keeps the order it was
    // given.
    const std::vector<roomproto::ParticipantInfo> participants;
    std::string toString() const override;
};

struct SignalLocalTrackPublishedEvent : SignalEvent {
    SignalLocalTrackPublishedEvent(std::string cid, roomproto::TrackInfo track)
        : cid(std::move(cid)), track(std::move(track)) {}
    const std::string cid;
    const roomproto::TrackInfo track;
    std::string toString() const override;
};

struct SignalTrackUnpublishedEvent : SignalEvent {
    explicit SignalTrackUnpublishedEvent(std::string trackSid) : trackSid(std::move(trackSid)) {}
    const std::string trackSid;
    std::string toString() const override;
};

struct SignalLocalTrackSubscribedEvent : SignalEvent {
    explicit SignalLocalTrackSubscribedEvent(std::string trackSid)
        : trackSid(std::move(trackSid)) {}
    const std::string trackSid;
    std::string toString() const override;
};

// Keeps the request as received and reads it afresh in each accessor, so the accessors cannot
// disagree with the message.
struct SignalLeaveEvent : SignalEvent {
    explicit SignalLeaveEvent(roomproto::LeaveRequest request) : request(std::move(request)) {}
    const roomproto::LeaveRequest request;

    // A protobuf getter returns the field's default when the sender left it unset, so this
    // accessor and the next two always yield a value; regions() is the one that reports absence.
    bool canReconnect() const { return request.can_reconnect(); }
    roomproto::LeaveRequest_Action action() const { return request.action(); }
    roomproto::DisconnectReason reason() const { return request.reason(); }
    // None when the request carries no regions field.
    std::optional<roomproto::RegionSettings> regions() const;
    std::string toString() const override;
};

struct SignalRemoteMuteTrackEvent : SignalEvent {
    SignalRemoteMuteTrackEvent(std::string sid, bool muted) : sid(std::move(sid)), muted(muted) {}
    const std::string sid;
    // One event type serves both directions: true for muted, false for unmuted.
    const bool muted;
    std::string toString() const override;
};

struct SignalSpeakersChangedEvent : SignalEvent {
    explicit SignalSpeakersChangedEvent(std::vector<roomproto::SpeakerInfo> speakers)
        : speakers(std::move(speakers)) {}
    const std::vector<roomproto::SpeakerInfo> speakers;
    std::string toString() const override;
};

struct SignalRoomUpdateEvent : SignalEvent {
    explicit SignalRoomUpdateEvent(roomproto::Room room) : room(std::move(room)) {}
    const roomproto::Room room;
    std::string toString() const override;
};

struct SignalConnectionQualityUpdateEvent : SignalEvent {
    explicit SignalConnectionQualityUpdateEvent(
        std::vector<roomproto::ConnectionQualityInfo> updates)
        : updates(std::move(updates)) {}
    const std::vector<roomproto::ConnectionQualityInfo> updates;
    std::string toString() const override;
};

struct SignalStreamStateUpdatedEvent : SignalEvent {
    explicit SignalStreamStateUpdatedEvent(std::vector<roomproto::StreamStateInfo> updates)
        : updates(std::move(updates)) {}
    const std::vector<roomproto::StreamStateInfo> updates;
    std::string toString() const override;
};

struct SignalSubscribedQualityUpdatedEvent : SignalEvent {
    // The parameters qualities and codecs fill the members subscribedQualities and
    // subscribedCodecs. Members are initialized in the order they are declared, which the
    // initializer list follows.
    SignalSubscribedQualityUpdatedEvent(std::string trackSid,
                                        std::vector<roomproto::SubscribedQuality> qualities,
                                        std::vector<roomproto::SubscribedCodec> codecs)
        : trackSid(std::move(trackSid)), subscribedQualities(std::move(qualities)),
          subscribedCodecs(std::move(codecs)) {}
    const std::string trackSid;
    const std::vector<roomproto::SubscribedQuality> subscribedQualities;
    const std::vector<roomproto::SubscribedCodec> subscribedCodecs;
    std::string toString() const override;
};

struct SignalSubscriptionPermissionUpdateEvent : SignalEvent {
    // Two strings stand side by side, so the compiler does not notice a swap: participant first,
    // then track.
    SignalSubscriptionPermissionUpdateEvent(std::string participantSid, std::string trackSid,
                                            bool allowed)
        : participantSid(std::move(participantSid)), trackSid(std::move(trackSid)),
          allowed(allowed) {}
    const std::string participantSid;
    const std::string trackSid;
    // False is a regular value that reports a refusal, so handlers must read it and not take the
    // event's arrival as permission.
    const bool allowed;
    std::string toString() const override;
};

// Its text never shows the token.
struct SignalTokenUpdatedEvent : SignalEvent {
    explicit SignalTokenUpdatedEvent(std::string token) : token(std::move(token)) {}
    // Held in full; the redaction is done by toString alone, so log the event's text and not this
    // member.
    const std::string token;
    std::string toString() const override;
};

struct SignalRequestResponseEvent : SignalEvent {
    explicit SignalRequestResponseEvent(roomproto::RequestResponse response)
        : response(std::move(response)) {}
    const roomproto::RequestResponse response;
    std::string toString() const override;
};

struct SignalRoomMovedEvent : SignalEvent {
    explicit SignalRoomMovedEvent(roomproto::RoomMovedResponse response)
        : response(std::move(response)) {}
    // The text form shows the room's name and nothing more, so whatever else the response holds
    // has to be read from here.
    const roomproto::RoomMovedResponse response;
    std::string toString() const override;
};

} // namespace roomwire
