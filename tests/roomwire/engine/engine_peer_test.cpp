// The engine around its peer connections: remote tracks, subscriber-primary sessions,
// publisher readiness, codec preferences and a restart asked for during a resume.

#include "tests/roomwire/engine/engine_fixture.h"

using namespace roomwire;
using testing_support::FakeRoomServer;
using testing_support::pumpFor;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

using EnginePeerTest = EngineFixture;

// Drives three arrivals: a track with its media stream on a connected engine becomes an event
// straight away, one without a stream is logged and dropped, and one that comes while a resume is
// connecting is held back and delivered later. The three share one engine, so the counts build on
// each other.
TEST_F(EnginePeerTest, RemoteTracksArriveAtOnceOrOnceTheSignallingHasConnected) {
    // With ICE restart supported, the closed socket below leads to a resume; without it the engine
    // would take the full restart path and build new peer connections.
    rtc->caps.supportsIceRestart = true;
    connect();
    subscriberPc().injectTrack("PA_1|TR_1", "TR_1", webrtc::MediaKind::audio);
    ASSERT_TRUE(waitFor("EngineTrackAddedEvent"));
    EXPECT_EQ(events.back(),
              "EngineTrackAddedEvent(track: TR_1, stream: PA_1|TR_1, receiver: r-TR_1)");

    subscriberPc().injectTrack("PA_1|TR_2", "TR_2", webrtc::MediaKind::video, false);
    testing_support::FakeClock::flush();
    EXPECT_EQ(logs.messages(Level::SEVERE),
              (std::vector<std::string>{"received track without mediastream"}));

    // While a resume connects, a track waits for the connection and 10 ms more.
    server.setUpgrade(FakeRoomServer::Upgrade::hold);
    server.closeConnection();
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent"));
    // The first retry delay is drawn from 0 to 150 ms, so 150 fires the timer whatever was drawn.
    clock.advance(150);
    ASSERT_TRUE(pumpUntil([&] { return server.heldUpgrades() == 1; }));
    ASSERT_EQ(engine->connectionState(), ConnectionState::reconnecting);
    subscriberPc().injectTrack("PA_1|TR_3", "TR_3", webrtc::MediaKind::video);
    server.releaseHeldUpgrades();
    // A plain join already emits this event twice, so the third is the one from the reopened
    // socket.
    ASSERT_TRUE(waitFor("EngineConnectedEvent", 3));
    // Pumping runs the event loop but leaves the fake clock where it is, so the held track stays
    // held; 9 ms and then 1 ms more pin the delay to exactly 10.
    pumpFor(20);
    EXPECT_EQ(count("EngineTrackAddedEvent"), 1u);
    clock.advance(9);
    EXPECT_EQ(count("EngineTrackAddedEvent"), 1u);
    clock.advance(1);
    ASSERT_TRUE(waitFor("EngineTrackAddedEvent", 2));
}

// Here the subscriber is the primary connection, so data arrives on channels that the server
// opens, while outgoing packets still need the publisher to be negotiated and its own channel to
// open.
TEST_F(EnginePeerTest, ASubscriberPrimarySessionKeepsTheServersChannelsAndWaitsForThePublisher) {
    connect(joinResponse(true));
    EXPECT_TRUE(engine->subscriberPrimary());
    auto serverReliable = subscriberPc().injectDataChannel("_reliable", 5);
    subscriberPc().injectDataChannel("_other", 6);
    EXPECT_EQ(engine->subscriberDataChannel(Reliability::reliable), serverReliable);
    const auto warnings = logs.messages(Level::WARNING);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Unknown DC label: _other"),
              warnings.end());
    roomproto::DataPacket incoming;
    incoming.mutable_user()->set_topic("from-server");
    serverReliable->inject({true, QByteArray::fromStdString(incoming.SerializeAsString())});
    ASSERT_TRUE(waitFor("EngineDataPacketReceivedEvent"));

    // A send first brings the publisher up (it is not the primary here), then waits for its
    // reliable channel to change state, at most 10 s.
    roomproto::DataPacket packet;
    packet.mutable_user()->set_topic("t");
    auto out = start(engine->sendDataPacket(packet));
    clock.advance(20);
    EXPECT_FALSE(rtc->script->callsOf("createOffer").empty()) << "the publisher is negotiated";
    publisherPc().setConnectionState(webrtc::PeerConnectionState::connected);
    // A connected publisher is not enough: its reliable channel has not opened, so the send stays
    // pending until the timeout.
    pumpFor(20);
    EXPECT_FALSE(out->done);
    clock.advance(10'000);
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    EXPECT_EQ(kit::describe(out->error), "Roomwire Exception: [TimeoutException] Timeout");

    auto second = start(engine->sendDataPacket(packet));
    pumpFor(20);
    publisherChannel("_reliable")->open(1);
    ASSERT_TRUE(pumpUntil([&] { return second->done; }));
    ASSERT_FALSE(second->error) << kit::describe(second->error);
    // One packet, not two: the send that timed out was dropped, not queued for the moment the
    // channel opens.
    EXPECT_EQ(publisherChannel("_reliable")->sent.size(), 1u);
}

// Both callers wait on the publisher, and its failed state ends both with the same error while the
// clock stands still, so neither has to run into a timeout.
TEST_F(EnginePeerTest, CallersOfEnsurePublisherConnectedShareOneCheckThatAResetFails) {
    connect(joinResponse(true));
    auto first = start(engine->ensurePublisherConnected());
    auto second = start(engine->ensurePublisherConnected());
    pumpFor(20);
    EXPECT_FALSE(first->done || second->done);
    publisherPc().setConnectionState(webrtc::PeerConnectionState::failed);
    ASSERT_TRUE(pumpUntil([&] { return first->done && second->done; }));
    for (const auto &out : {first, second})
        EXPECT_EQ(kit::describe(out->error),
                  "Roomwire Exception: [ConnectException] Publisher connection reset");
}

// Matching ignores case, as h264 finds video/H264. Choosing h264 also orders its two profiles,
// putting 42e01f before 42001f; choosing VP9 leaves them with 42001f first.
TEST_F(EnginePeerTest, PreferredCodecComesFirstWithTheH264BaselineProfileAhead) {
    connect();
    auto transceiver =
        runTask(engine->createTransceiverRTCRtpSender(nullptr, webrtc::MediaKind::video, {}));
    rtc->videoCapabilities.push_back({"video/VP9", 90000, std::nullopt, ""});
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"h264",
         {"video/H264;level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
          "video/H264;level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f",
          "video/VP8", "video/VP9"}},
        {"VP9",
         {"video/VP9", "video/VP8",
          "video/H264;level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f",
          "video/H264;level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"}},
    };
    for (const auto &[codec, order] : cases) {
        runTask(engine->setPreferredCodec(transceiver, webrtc::MediaKind::video, codec));
        EXPECT_EQ(rtc->script->callsOf("setCodecPreferences").back().args, kit::Value(order))
            << codec;
    }
    // A failure is only logged.
    rtc->script->failNext("setCodecPreferences", kit::StateError("busy"));
    runTask(engine->setPreferredCodec(transceiver, webrtc::MediaKind::video, "vp8"));
    EXPECT_NE(logs.messages(Level::WARNING).back().find("setCodecPreferences failed: "),
              std::string::npos);
    const auto &init = publisherPc().fakeTransceivers().at(0)->init;
    EXPECT_EQ(init.direction, webrtc::TransceiverDirection::sendonly);
}

// A leave asking for a reconnect arrives while the resume is still waiting for its reconnect
// response. The engine lets the resume finish, then runs one full restart, rather than dropping
// the request or restarting twice.
TEST_F(EnginePeerTest, AFullRestartAskedForDuringAResumeFollowsItOnce) {
    rtc->caps.supportsIceRestart = true;
    connect();
    server.closeConnection();
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent"));
    clock.advance(150);
    ASSERT_TRUE(waitFor("EngineResumingEvent"));
    ASSERT_TRUE(pumpUntil([&] { return server.openConnections() == 1; }));
    roomproto::SignalResponse leave;
    leave.mutable_leave()->set_action(roomproto::LeaveRequest_Action_RECONNECT);
    server.send(leave);
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent", 2));
    server.send(reconnectResponse(std::nullopt));
    ASSERT_TRUE(waitFor("EngineResumedEvent"));
    // The resume's success does not end the episode: a full restart is dispatched after it.
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent", 3));
    // Queued before the timer fires, because the full restart opens a new socket and needs a fresh
    // join response on it.
    server.sendOnConnect(joinResponse());
    clock.advance(150);
    ASSERT_TRUE(waitFor("EngineFullRestartingEvent"));
    // The join made two peer connections and the restart two more; index 2 is the first of the new
    // pair, and its connecting completes the restart.
    ASSERT_TRUE(pumpUntil([&] { return rtc->peerConnections.size() == 4; }));
    rtc->peerConnections[2]->setConnectionState(webrtc::PeerConnectionState::connected);
    ASSERT_TRUE(waitFor("EngineRestartedEvent"));
    // 20 s exceeds the longest retry delay of 10.5 s, so a leftover attempt would show up in the
    // counts.
    clock.advance(20'000);
    pumpFor(30);
    EXPECT_EQ(count("EngineFullRestartingEvent"), 1u);
    EXPECT_EQ(count("EngineResumingEvent"), 1u);
    EXPECT_FALSE(engine->isReconnecting());
    // A full restart numbers reliable packets from 1 again.
    EXPECT_EQ(engine->nextReliableSequence(), 1u);
}

} // namespace
