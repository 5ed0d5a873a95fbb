// The engine and room events: their text forms, their kinds (which emitters carry them and
// which listeners receive them) and the disconnect reasons taken from the server.

#include "roomwire/src/core/engine_events.h"
#include "roomwire/src/core/event_types.h"
#include "roomwire/src/core/room_events.h"
#include "roomwire/src/core/signal_events.h"
#include "roomwire/src/support/events_emittable.h"

#include "testing/fake_clock.h"
#include "testing/fake_webrtc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace roomwire;

namespace {

using EventPtr = std::shared_ptr<const RoomwireEvent>;

// Pins the exact text of the listed events. Other tests read numbers and names out of these
// strings, so a changed label breaks them as well. The keys are not uniform: the room's attempt
// event says maxAttemptsRetry where the engine's says maxAttempts.
TEST(EventCatalogueTest, TextForms) {
    roomproto::JoinResponse join;
    join.mutable_room()->set_name("r1");
    // Planted so that the check at the end can tell whether the join event's text leaks it.
    join.add_ice_servers()->set_credential("turn-secret");
    roomproto::RoomMovedResponse moved;
    moved.mutable_room()->set_name("r2");
    roomproto::RequestResponse response;
    response.set_request_id(42);
    // The response event prints its request id alone, so this message must be absent from the
    // expected text.
    response.set_message("not shown");
    roomproto::DataPacket chunk;
    // The event names the kind of content and leaves out the chunk itself: s1 does not appear in
    // its text.
    chunk.mutable_stream_chunk()->set_stream_id("s1");
    roomproto::UserPacket user;
    user.set_topic("t");

    // The track event prints ids alone, so bare fakes are enough: the track TR_v, its stream and
    // the receiver r-1.
    auto script = std::make_shared<testing_support::FakeWebrtcScript>();
    auto track =
        std::make_shared<testing_support::FakeTrack>(script, "TR_v", webrtc::MediaKind::video);
    auto stream = std::make_shared<testing_support::FakeStream>(script, "PA_1|TR_v");
    auto receiver = std::make_shared<testing_support::FakeReceiver>(script, "r-1", track);

    // Held as pointers to the common base, so the loop reaches each event's own text through that
    // base. Two values differ from their C++ names: newState prints as new, and an absent
    // encryption type prints as null.
    const std::vector<std::pair<EventPtr, std::string>> cases = {
        {std::make_shared<RoomDisconnectedEvent>(DisconnectReason::clientInitiated),
         "RoomDisconnectedEvent(reason: DisconnectReason.clientInitiated)"},
        {std::make_shared<RoomDisconnectedEvent>(DisconnectReason::reconnectAttemptsExceeded),
         "RoomDisconnectedEvent(reason: DisconnectReason.reconnectAttemptsExceeded)"},
        {std::make_shared<RoomAttemptReconnectEvent>(3, 10, 1234),
         "RoomAttemptReconnectEvent(attempt: 3, maxAttemptsRetry: 10, nextRetryDelaysInMs: 1234)"},
        {std::make_shared<RoomReconnectingEvent>(), "RoomReconnectingEvent()"},
        {std::make_shared<RoomResumingEvent>(), "RoomResumingEvent()"},
        {std::make_shared<RoomReconnectedEvent>(), "RoomReconnectedEvent()"},
        {std::make_shared<RoomMetadataChangedEvent>("m"), "RoomMetadataChangedEvent(metadata: m)"},
        {std::make_shared<RoomRecordingStatusChanged>(true),
         "RoomRecordingStatusChanged(activeRecording: true)"},
        {std::make_shared<RoomMovedEvent>("r2"), "RoomMovedEvent(roomName: r2)"},
        {std::make_shared<AudioPlaybackStatusChanged>(false),
         "AudioPlaybackStatusChanged(isPlaying: false)"},
        {std::make_shared<LocalTrackSubscribedEvent>("TR_1"),
         "LocalTrackSubscribedEvent(trackSid: TR_1)"},
        {std::make_shared<EngineDisconnectedEvent>(DisconnectReason::agentError),
         "EngineDisconnectedEvent(reason: DisconnectReason.agentError)"},
        {std::make_shared<EngineAttemptReconnectEvent>(1, 10, 99),
         "EngineAttemptReconnectEvent(attempt: 1, maxAttempts: 10, nextRetryDelaysInMs: 99)"},
        {std::make_shared<EngineConnectedEvent>(), "EngineConnectedEvent()"},
        {std::make_shared<EngineSubscribedCodecRefreshRequestedEvent>(),
         "EngineSubscribedCodecRefreshRequestedEvent()"},
        {std::make_shared<SignalReconnectedEvent>(), "SignalReconnectedEvent()"},
        {std::make_shared<EngineRequestResponseEvent>(response),
         "EngineRequestResponseEvent(requestId: 42)"},
        {std::make_shared<EngineRoomMovedEvent>(moved), "EngineRoomMovedEvent(room: r2)"},
        {std::make_shared<EngineDataStreamPacketEvent>(chunk, "alice", std::nullopt),
         "EngineDataStreamPacketEvent(packet: DataPacket_Value.streamChunk, identity: alice, "
         "encryptionType: null)"},
        {std::make_shared<EngineDataPacketReceivedEvent>(user, roomproto::DataPacket_Kind_LOSSY,
                                                         "bob"),
         "EngineDataPacketReceivedEvent(packet: UserPacket{topic: \"t\"}, kind: LOSSY, identity: "
         "bob)"},
        {std::make_shared<EnginePublisherPeerStateUpdatedEvent>(
             webrtc::PeerConnectionState::connected, true),
         "EnginePublisherPeerStateUpdatedEvent(state: PeerConnectionState.connected, "
         "isPrimary: true)"},
        {std::make_shared<EngineSubscriberPeerStateUpdatedEvent>(
             webrtc::PeerConnectionState::newState, false),
         "EngineSubscriberPeerStateUpdatedEvent(state: PeerConnectionState.new, isPrimary: "
         "false)"},
        {std::make_shared<SubscriberDataChannelStateUpdatedEvent>(true, Reliability::lossy,
                                                                  webrtc::DataChannelState::open),
         "SubscriberDataChannelStateUpdatedEvent(isPrimary: true, type: Reliability.lossy, "
         "state: DataChannelState.open)"},
        {std::make_shared<EngineTrackAddedEvent>(track, stream, receiver),
         "EngineTrackAddedEvent(track: TR_v, stream: PA_1|TR_v, receiver: r-1)"},
    };
    for (const auto &[event, text] : cases)
        EXPECT_EQ(event->toString(), text);

    // The join response's text goes through the protocol's redaction.
    const std::string joined = EngineJoinResponseEvent(join).toString();
    // Both halves are needed: the secret has to be gone, while the room name has to remain, or a
    // text that dropped the whole response would pass too.
    EXPECT_EQ(joined.find("turn-secret"), std::string::npos) << joined;
    EXPECT_NE(joined.find("r1"), std::string::npos) << joined;
}

// The values print as type, dot, value, with camel case for the application's own enumerations.
// The WebRTC ones use the hyphenated spelling of the standard, so haveLocalOffer becomes
// have-local-offer.
TEST(EventCatalogueTest, EnumerationsPrintTypeAndValue) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {toString(ConnectionQuality::excellent), "ConnectionQuality.excellent"},
        {toString(ParticipantState::disconnected), "ParticipantState.disconnected"},
        {toString(StreamState::paused), "StreamState.paused"},
        {toString(TrackSubscriptionState::notAllowed), "TrackSubscriptionState.notAllowed"},
        {toString(TrackSubscribeFailReason::unsupportedTrackType),
         "TrackSubscribeFailReason.unsupportedTrackType"},
        {toString(ClientDisconnectReason::peerConnectionFailed),
         "ClientDisconnectReason.peerConnectionFailed"},
        {toString(DisconnectReason::signalingConnectionFailure),
         "DisconnectReason.signalingConnectionFailure"},
        {toString(webrtc::SignalingState::haveLocalOffer), "SignalingState.have-local-offer"},
        {toString(webrtc::IceConnectionState::checking), "IceConnectionState.checking"},
    };
    for (const auto &[got, want] : cases)
        EXPECT_EQ(got, want);
}

// The position in the list is the number on the wire, so the order must not change: 0 is unknown
// and 16 is agentError. Numbers outside 0 to 16 fall back to unknown, without an error.
TEST(EventCatalogueTest, ServerLeaveReasonsMapOneToOneAndUnknownsToUnknown) {
    const std::vector<std::string> names = {
        "unknown",        "clientInitiated",    "duplicateIdentity",
        "serverShutdown", "participantRemoved", "roomDeleted",
        "stateMismatch",  "joinFailure",        "migration",
        "signalClose",    "roomClosed",         "userUnavailable",
        "userRejected",   "sipTrunkFailure",    "connectionTimeout",
        "mediaFailure",   "agentError"};
    for (int n = 0; n < static_cast<int>(names.size()); ++n) {
        EXPECT_EQ(toString(disconnectReasonFromProtocol(n)), "DisconnectReason." + names[n]);
        // The protocol's own names line up with the same numbers.
        EXPECT_TRUE(roomproto::DisconnectReason_IsValid(n));
    }
    // Guards the upper end: once the protocol defines a reason 17, this fails and shows that the
    // list and the mapping need a new entry.
    EXPECT_FALSE(roomproto::DisconnectReason_IsValid(17));
    // Below the range, just past it and far past it. A server newer than this client may send
    // numbers that the client does not know.
    for (int n : {-1, 17, 99})
        EXPECT_EQ(disconnectReasonFromProtocol(n), DisconnectReason::unknown) << n;
}

// Kinds are base classes, and an event may have several at once. The test asks each event for
// three of them by dynamic_cast, so what counts is the inheritance and not the name.
TEST(EventCatalogueTest, KindsDecideWhoIsInternalAndWhatMarksAReconnect) {
    struct Case {
        EventPtr event;
        // True for events derived from InternalEvent: here the engine and signal events, and
        // AudioPlaybackStarted, though its name reads like a public one.
        bool internal;
        // Marks a reconnect under way, so it holds for the room's resuming and reconnecting events
        // but not for reconnected, which is the end of one. EngineResumingEvent is false too,
        // despite its name.
        bool reconnecting;
        bool participant;
    };
    const std::vector<Case> cases = {
        {std::make_shared<RoomResumingEvent>(), false, true, false},
        {std::make_shared<RoomReconnectingEvent>(), false, true, false},
        {std::make_shared<RoomReconnectedEvent>(), false, false, false},
        {std::make_shared<LocalTrackSubscribedEvent>("TR"), false, false, true},
        {std::make_shared<RoomMovedEvent>("r"), false, false, false},
        {std::make_shared<EngineResumingEvent>(), true, false, false},
        {std::make_shared<SignalReconnectedEvent>(), true, false, false},
        {std::make_shared<AudioPlaybackStarted>(), true, false, false},
    };
    for (const auto &c : cases) {
        // The pointer form of dynamic_cast gives null when the event lacks that base, where the
        // reference form would throw.
        const auto *e = c.event.get();
        EXPECT_EQ(dynamic_cast<const InternalEvent *>(e) != nullptr, c.internal) << e->toString();
        EXPECT_EQ(dynamic_cast<const ReconnectingEvent *>(e) != nullptr, c.reconnecting)
            << e->toString();
        EXPECT_EQ(dynamic_cast<const ParticipantEvent *>(e) != nullptr, c.participant)
            << e->toString();
    }
}

// Emitters of one family carry the events of two families: the engine re-emits the signal
// client's reconnected event, and its connected event is also a signal event.
TEST(EventCatalogueTest, EventsOfTwoFamiliesTravelOnEitherEmitter) {
    // Declared first and so destroyed last, after the emitters and listeners below it.
    testing_support::FakeClock clock;
    EventsEmittable<EngineEvent> engine;
    EventsEmittable<SignalEvent> signal;
    EventsEmittable<RoomEvent> room;
    // The listeners' lambdas hold references to these, so they are declared before the listeners
    // and outlive them.
    std::vector<std::string> engineSeen, signalSeen, participantSeen;
    auto engineListener = engine.createListener();
    auto signalListener = signal.createListener();
    auto roomListener = room.createListener();
    engineListener->on<SignalReconnectedEvent>(
        [&](const SignalReconnectedEvent &e) { engineSeen.push_back(e.toString()); });
    signalListener->on<EngineConnectedEvent>(
        [&](const EngineConnectedEvent &e) { signalSeen.push_back(e.toString()); });
    // What a listener for participant events among the room's events receives.
    roomListener->listen([&](const RoomEvent &e) {
        // The room's listener receives both room events and filters by kind itself; RoomMovedEvent
        // is no participant event and is passed over.
        if (dynamic_cast<const ParticipantEvent *>(&e)) participantSeen.push_back(e.toString());
    });

    // SignalReconnectedEvent goes out on the engine's emitter and EngineConnectedEvent on the
    // signal client's, so each leaves on the emitter that its name does not suggest.
    engine.events()->emit(SignalReconnectedEvent());
    signal.events()->emit(EngineConnectedEvent());
    room.events()->emit(RoomMovedEvent("r"));
    room.events()->emit(LocalTrackSubscribedEvent("TR_1"));
    testing_support::FakeClock::flush();

    // The lists are compared whole, so an event delivered twice or to the wrong listener would
    // fail here.
    EXPECT_EQ(engineSeen, (std::vector<std::string>{"SignalReconnectedEvent()"}));
    EXPECT_EQ(signalSeen, (std::vector<std::string>{"EngineConnectedEvent()"}));
    EXPECT_EQ(participantSeen,
              (std::vector<std::string>{"LocalTrackSubscribedEvent(trackSid: TR_1)"}));
}

} // namespace
