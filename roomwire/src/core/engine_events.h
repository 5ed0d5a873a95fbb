/*
 * Carries what happens inside the engine to its listeners as small typed values. The emitting code
 * hands over the payload by value and the constructor moves it into const fields, so an event can
 * be copied but not assigned. A reconnect episode reads as a sequence: an attempt is announced,
 * then come either resuming and resumed or full restarting and restarted, and a disconnected event
 * if the engine gives up. Peer connection and data channel states have a common base with a
 * publisher and a subscriber variant, so a listener can wait at either level.
 */
#pragma once

#include "platform/webrtc/engine.h"
#include "roomwire/src/core/connection_types.h"
#include "roomwire/src/proto/data_packet.pb.h"
#include "roomwire/src/proto/signal_messages.pb.h"
#include "roomwire/src/support/roomwire_event.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the engine tells the room. Each event is an immutable record of the EngineEvent family
// (and so internal); its text form is the type's name and its fields in parentheses, secrets
// never shown.
namespace roomwire {

struct EngineConnectingEvent : EngineEvent {
    std::string toString() const override;
};

// Also a signal event: the signal socket connected, and again when the engine's connect ends.
struct EngineConnectedEvent : EngineEvent, SignalEvent {
    std::string toString() const override;
};

struct EngineReconnectingEvent : EngineEvent {
    std::string toString() const override;
};

// When reconnecting is given up, Engine::giveUp emits this after the clean-up has finished, not
// before. The reason is then reconnectAttemptsExceeded if the attempts ran out, or disconnected if
// an attempt ended in UnexpectedConnectionState.
struct EngineDisconnectedEvent : EngineEvent {
    explicit EngineDisconnectedEvent(DisconnectReason reason) : reason(reason) {}
    const DisconnectReason reason;
    std::string toString() const override;
};

struct EngineClosingEvent : EngineEvent {
    std::string toString() const override;
};

// Announces an attempt that is being scheduled, not one that has started: handleReconnect emits it
// before arming the timer. Another trigger during the wait emits it again with the same attempt
// number, because the count rises when an attempt fails.
struct EngineAttemptReconnectEvent : EngineEvent {
    EngineAttemptReconnectEvent(int attempt, int maxAttempts, std::int64_t nextRetryDelaysInMs)
        : attempt(attempt), maxAttempts(maxAttempts), nextRetryDelaysInMs(nextRetryDelaysInMs) {}
    // From 1.
    const int attempt;
    // The event is emitted while the failures so far are below this limit, so `attempt` can reach
    // it but not pass it.
    const int maxAttempts;
    // The wait drawn for this attempt, random part included. After two failures the base is 1200,
    // so the value lies between 600 and 1800.
    const std::int64_t nextRetryDelaysInMs;
    std::string toString() const override;
};

// Emitted before the signalling reconnects. If the resume then fails, no EngineResumedEvent
// follows; the next sign is another attempt or a disconnect.
struct EngineResumingEvent : EngineEvent {
    std::string toString() const override;
};

// Emitted at the end of a resume, once the primary peer connection is connected and the signalling
// has been found still connected.
struct EngineResumedEvent : EngineEvent {
    std::string toString() const override;
};

// Emitted at the start of each run of restartConnection, which runs again for every further region
// it tries. Several of these can therefore precede a single EngineRestartedEvent.
struct EngineFullRestartingEvent : EngineEvent {
    std::string toString() const override;
};

// Emitted after the new connection is up and, if the publisher had negotiated before, after the
// publisher has connected again.
struct EngineRestartedEvent : EngineEvent {
    std::string toString() const override;
};

struct EngineLocalTrackSubscribedEvent : EngineEvent {
    explicit EngineLocalTrackSubscribedEvent(std::string trackSid)
        : trackSid(std::move(trackSid)) {}
    const std::string trackSid;
    std::string toString() const override;
};

// The publisher has applied an answer from the server.
struct EngineSubscribedCodecRefreshRequestedEvent : EngineEvent {
    std::string toString() const override;
};

struct EngineJoinResponseEvent : EngineEvent {
    explicit EngineJoinResponseEvent(roomproto::JoinResponse response)
        : response(std::move(response)) {}
    const roomproto::JoinResponse response;
    std::string toString() const override;
};

struct EngineActiveSpeakersUpdateEvent : EngineEvent {
    explicit EngineActiveSpeakersUpdateEvent(std::vector<roomproto::SpeakerInfo> speakers)
        : speakers(std::move(speakers)) {}
    const std::vector<roomproto::SpeakerInfo> speakers;
    std::string toString() const override;
};

struct EngineDataPacketReceivedEvent : EngineEvent {
    EngineDataPacketReceivedEvent(roomproto::UserPacket packet, roomproto::DataPacket_Kind kind,
                                  std::string identity)
        : packet(std::move(packet)), kind(kind), identity(std::move(identity)) {}
    const roomproto::UserPacket packet;
    const roomproto::DataPacket_Kind kind;
    const std::string identity;
    std::string toString() const override;
};

struct EngineTranscriptionReceivedEvent : EngineEvent {
    EngineTranscriptionReceivedEvent(roomproto::Transcription transcription, std::string identity)
        : transcription(std::move(transcription)), identity(std::move(identity)) {}
    const roomproto::Transcription transcription;
    const std::string identity;
    std::string toString() const override;
};

struct EngineSipDtmfReceivedEvent : EngineEvent {
    EngineSipDtmfReceivedEvent(roomproto::SipDTMF dtmf, std::string identity)
        : dtmf(std::move(dtmf)), identity(std::move(identity)) {}
    const roomproto::SipDTMF dtmf;
    const std::string identity;
    std::string toString() const override;
};

// Request, response and ack are separate types with no common base below EngineEvent, so a
// listener that follows a whole call must handle all three.
struct EngineRPCRequestReceivedEvent : EngineEvent {
    EngineRPCRequestReceivedEvent(roomproto::RpcRequest request, std::string identity)
        : request(std::move(request)), identity(std::move(identity)) {}
    const roomproto::RpcRequest request;
    const std::string identity;
    std::string toString() const override;
};

struct EngineRPCResponseReceivedEvent : EngineEvent {
    EngineRPCResponseReceivedEvent(roomproto::RpcResponse response, std::string identity)
        : response(std::move(response)), identity(std::move(identity)) {}
    const roomproto::RpcResponse response;
    const std::string identity;
    std::string toString() const override;
};

struct EngineRPCAckReceivedEvent : EngineEvent {
    EngineRPCAckReceivedEvent(roomproto::RpcAck ack, std::string identity)
        : ack(std::move(ack)), identity(std::move(identity)) {}
    const roomproto::RpcAck ack;
    const std::string identity;
    std::string toString() const override;
};

// A data-stream header, chunk or trailer; its text names which one, not its content.
struct EngineDataStreamPacketEvent : EngineEvent {
    EngineDataStreamPacketEvent(roomproto::DataPacket packet, std::string identity,
                                std::optional<roomproto::Encryption_Type> encryptionType)
        : packet(std::move(packet)), identity(std::move(identity)), encryptionType(encryptionType) {
    }
    const roomproto::DataPacket packet;
    const std::string identity;
    // An empty optional means that no type was given, which stays distinct from every value of the
    // enum.
    const std::optional<roomproto::Encryption_Type> encryptionType;
    std::string toString() const override;
};

// The subscriber delivered a remote track.
struct EngineTrackAddedEvent : EngineEvent {
    EngineTrackAddedEvent(webrtc::TrackPtr track, webrtc::StreamPtr stream,
                          webrtc::ReceiverPtr receiver)
        : track(std::move(track)), stream(std::move(stream)), receiver(std::move(receiver)) {}
    const webrtc::TrackPtr track;
    // The first stream of the WebRTC track event. Engine::onTrack drops track events without a
    // stream before it builds this event.
    const webrtc::StreamPtr stream;
    const webrtc::ReceiverPtr receiver;
    std::string toString() const override;
};

struct EngineRoomMovedEvent : EngineEvent {
    explicit EngineRoomMovedEvent(roomproto::RoomMovedResponse response)
        : response(std::move(response)) {}
    const roomproto::RoomMovedResponse response;
    std::string toString() const override;
};

struct EngineRequestResponseEvent : EngineEvent {
    explicit EngineRequestResponseEvent(roomproto::RequestResponse response)
        : response(std::move(response)) {}
    const roomproto::RequestResponse response;
    std::string toString() const override;
};

// A peer connection changed state; `isPrimary` tells whether it is the session's primary one.
struct EnginePeerStateUpdatedEvent : EngineEvent {
    EnginePeerStateUpdatedEvent(webrtc::PeerConnectionState state, bool isPrimary)
        : state(state), isPrimary(isPrimary) {}
    // The state at the moment of emission; the connection may have moved on by the time a listener
    // reads it.
    const webrtc::PeerConnectionState state;
    // The publisher event gets the negated `_subscriberPrimary` and the subscriber event the plain
    // value, so exactly one side counts as primary. A resume waits for a connected state with this
    // flag set, whichever side it comes from.
    const bool isPrimary;
    std::string toString() const override;

protected:
    std::string fieldsText() const;
};

// publisherEnsureConnected waits for this type with state connected and ignores `isPrimary`, since
// publishing needs this side even when the subscriber is primary.
struct EnginePublisherPeerStateUpdatedEvent : EnginePeerStateUpdatedEvent {
    using EnginePeerStateUpdatedEvent::EnginePeerStateUpdatedEvent;
    std::string toString() const override;
};

struct EngineSubscriberPeerStateUpdatedEvent : EnginePeerStateUpdatedEvent {
    using EnginePeerStateUpdatedEvent::EnginePeerStateUpdatedEvent;
    std::string toString() const override;
};

// A data channel changed state.
struct DataChannelStateUpdatedEvent : EngineEvent {
    // The flag comes first and the state last, the reverse of EnginePeerStateUpdatedEvent.
    DataChannelStateUpdatedEvent(bool isPrimary, Reliability type, webrtc::DataChannelState state)
        : isPrimary(isPrimary), type(type), state(state) {}
    const bool isPrimary;
    const Reliability type;
    const webrtc::DataChannelState state;
    std::string toString() const override;

protected:
    std::string fieldsText() const;
};

struct PublisherDataChannelStateUpdatedEvent : DataChannelStateUpdatedEvent {
    using DataChannelStateUpdatedEvent::DataChannelStateUpdatedEvent;
    std::string toString() const override;
};

struct SubscriberDataChannelStateUpdatedEvent : DataChannelStateUpdatedEvent {
    using DataChannelStateUpdatedEvent::DataChannelStateUpdatedEvent;
    std::string toString() const override;
};

// A declaration is enough here, because a shared_ptr member can be copied and destroyed while its
// type is incomplete. Code that uses the track itself must include the full class.
class RemoteAudioTrack;

// Playback of a remote audio track was refused. Never produced on this platform, where playback
// needs no start step.
struct AudioPlaybackFailed : EngineEvent {
    explicit AudioPlaybackFailed(std::shared_ptr<RemoteAudioTrack> track)
        : track(std::move(track)) {}
    // The const fixes the pointer, not the track. The event and its copies share ownership, so the
    // track lives at least as long as they do.
    const std::shared_ptr<RemoteAudioTrack> track;
    std::string toString() const override;
};

// Declared for listeners; nothing in this client produces it.
struct AudioPlaybackStarted : EngineEvent {
    std::string toString() const override;
};

// "PeerConnectionState.connected", "DataChannelState.open", "IceConnectionState.checking",
// "SignalingState.have-local-offer": the engine's states with their W3C value names.
std::string toString(webrtc::PeerConnectionState state);
// Inside an event's own member functions the name toString finds the member first and hides these
// overloads, so a call there has to be written roomwire::toString(state).
std::string toString(webrtc::DataChannelState state);
std::string toString(webrtc::IceConnectionState state);
std::string toString(webrtc::SignalingState state);

} // namespace roomwire
