// Reliable delivery on the engine's data channels, and what the engine's log lines may show.

#include "tests/roomwire/engine/engine_fixture.h"

#include <limits>

using namespace roomwire;
using testing_support::pumpFor;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

roomproto::DataPacket userPacket(const std::string &topic) {
    roomproto::DataPacket p;
    p.set_kind(roomproto::DataPacket_Kind_RELIABLE);
    p.mutable_user()->set_topic(topic);
    return p;
}

std::vector<std::uint32_t> sentSequences(const testing_support::FakeDataChannel &channel) {
    std::vector<std::uint32_t> out;
    for (const auto &m : channel.sent) {
        roomproto::DataPacket p;
        EXPECT_TRUE(p.ParseFromArray(m.data.constData(), int(m.data.size())));
        out.push_back(p.sequence());
    }
    return out;
}

using EngineDataTest = EngineFixture;

TEST_F(EngineDataTest, AResumeResendsWhatTheServerHasNotReceivedInOrder) {
    rtc->caps.supportsIceRestart = true;
    connect();
    auto reliable = publisherChannel("_reliable");
    reliable->open(1);
    // All packets have one size; the channel still holds five of them, so the buffer keeps the
    // last six (the oldest of which may be partly sent).
    roomproto::DataPacket sized = userPacket("t");
    sized.set_sequence(1);
    const auto size = std::uint64_t(sized.ByteSizeLong());
    reliable->setBufferedAmount(5 * size);
    for (int i = 0; i < 8; ++i)
        runTask(engine->sendDataPacket(userPacket("t")));
    EXPECT_EQ(sentSequences(*reliable), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    std::vector<std::uint32_t> buffered;
    for (const auto &p : engine->dataPacketBuffer().getAll())
        buffered.push_back(p.sequence);
    EXPECT_EQ(buffered, (std::vector<std::uint32_t>{3, 4, 5, 6, 7, 8}));

    server.sendOnConnect(reconnectResponse(5));
    server.closeConnection();
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent"));
    clock.advance(150);
    ASSERT_TRUE(waitFor("EngineResumedEvent"));
    EXPECT_EQ(sentSequences(*reliable),
              (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 6, 7, 8}));
    EXPECT_EQ(engine->dataPacketBuffer().length(), 3u) << "resent packets stay buffered";
    // A resume keeps counting.
    runTask(engine->sendDataPacket(userPacket("t")));
    EXPECT_EQ(sentSequences(*reliable).back(), 9u);
}

TEST_F(EngineDataTest, ReceivedReliablePacketsAreFilteredPerParticipantForThirtySeconds) {
    connect();
    auto reliable = publisherChannel("_reliable");
    reliable->open(1);
    struct Step {
        roomproto::DataPacket_Kind kind;
        std::string sid;
        std::optional<std::uint32_t> sequence;
        std::int64_t advanceMs;
        bool delivered;
    };
    const auto R = roomproto::DataPacket_Kind_RELIABLE;
    const std::vector<Step> steps = {
        {R, "PA_x", 9, 0, true},
        {R, "PA_x", 7, 0, false},
        {R, "PA_x", 9, 0, false},
        {R, "PA_y", 7, 0, true},
        {roomproto::DataPacket_Kind_LOSSY, "PA_x", 1, 0, true},
        {R, "", 1, 0, true},
        {R, "", 1, 0, true},
        {R, "PA_x", std::nullopt, 0, true},
        {R, "PA_x", 7, 29'000, false},
        {R, "PA_x", 7, 1'001, true},
    };
    std::size_t delivered = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        if (s.advanceMs > 0) clock.advance(s.advanceMs);
        roomproto::DataPacket p = userPacket("step" + std::to_string(i));
        p.set_kind(s.kind);
        p.set_participant_sid(s.sid);
        p.set_participant_identity("peer");
        if (s.sequence) p.set_sequence(*s.sequence);
        reliable->inject({true, QByteArray::fromStdString(p.SerializeAsString())});
        testing_support::FakeClock::flush();
        if (s.delivered) ++delivered;
        EXPECT_EQ(count("EngineDataPacketReceivedEvent"), delivered) << "step " << i;
    }
    // Text messages, encrypted packets and packets of no known kind are dropped with a warning.
    reliable->inject({false, "hello"});
    roomproto::DataPacket encrypted;
    encrypted.mutable_encrypted_packet();
    reliable->inject({true, QByteArray::fromStdString(encrypted.SerializeAsString())});
    roomproto::DataPacket metrics;
    metrics.mutable_metrics();
    reliable->inject({true, QByteArray::fromStdString(metrics.SerializeAsString())});
    testing_support::FakeClock::flush();
    EXPECT_EQ(count("EngineDataPacketReceivedEvent"), delivered);
    const auto warnings = logs.messages(Level::WARNING);
    for (const char *w :
         {"Data message is not binary", "Received encrypted packet but E2EE not set up",
          "Unknown data packet type: DataPacket_Value.metrics"})
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), w), warnings.end()) << w;
}

TEST_F(EngineDataTest, ASpeakerPacketWithANonFiniteLevelReachesListenersAsZero) {
    connect();
    auto reliable = publisherChannel("_reliable");
    reliable->open(1);
    std::vector<float> levels;
    auto cancel = engine->events()->on<EngineActiveSpeakersUpdateEvent>(
        [&](const EngineActiveSpeakersUpdateEvent &e) {
            for (const auto &s : e.speakers)
                levels.push_back(s.level());
        });
    roomproto::DataPacket p;
    p.set_kind(roomproto::DataPacket_Kind_LOSSY);
    p.mutable_speaker()->add_speakers()->set_level(std::numeric_limits<float>::quiet_NaN());
    p.mutable_speaker()->add_speakers()->set_level(std::numeric_limits<float>::infinity());
    p.mutable_speaker()->add_speakers()->set_level(0.5f);
    reliable->inject({true, QByteArray::fromStdString(p.SerializeAsString())});
    ASSERT_TRUE(pumpUntil([&] { return levels.size() == 3; }));
    EXPECT_EQ(levels, (std::vector<float>{0, 0, 0.5f}));
}

TEST_F(EngineDataTest, ASendDuringAReconnectWaitsAndFailsWhenTheEngineCloses) {
    connect();
    publisherChannel("_reliable")->open(1);
    server.setUpgrade(testing_support::FakeRoomServer::Upgrade::silent);
    server.closeConnection();
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent"));
    auto out = start(engine->sendDataPacket(userPacket("t")));
    pumpFor(30);
    EXPECT_FALSE(out->done);
    runTask(engine->disconnect());
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    EXPECT_EQ(kit::describe(out->error),
              "Roomwire Exception: [UnexpectedConnectionState] Engine disconnected");
    EXPECT_TRUE(publisherChannel("_reliable")->sent.empty());
}

TEST_F(EngineDataTest, WithoutAReliableChannelASendFailsNamingTheReliability) {
    rtc->script->failNext("createDataChannel", kit::StateError("no sctp"), 2);
    connect();
    EXPECT_EQ(engine->publisherDataChannel(Reliability::reliable), nullptr);
    roomproto::DataPacket lossy = userPacket("t");
    lossy.set_kind(roomproto::DataPacket_Kind_LOSSY);
    auto out = start(engine->sendDataPacket(lossy));
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    EXPECT_EQ(kit::describe(out->error),
              "Roomwire Exception: [UnexpectedStateException] Data channel for Reliability.lossy "
              "is null");
    EXPECT_EQ(logs.messages(Level::SEVERE).size(), 2u);
}

TEST_F(EngineDataTest, SyncStateReportsChannelsDescriptionsAndLastSequences) {
    connect();
    publisherChannel("_reliable")->open(3);
    publisherChannel("_reliable")->inject({true, QByteArray::fromStdString([] {
                                               roomproto::DataPacket p = userPacket("t");
                                               p.set_participant_sid("PA_r");
                                               p.set_sequence(4);
                                               return p.SerializeAsString();
                                           }())});
    testing_support::FakeClock::flush();
    subscriberPc().remoteDescription = webrtc::SessionDescription{"offer", "v=0\r\no=remote\r\n"};
    subscriberPc().localDescription = webrtc::SessionDescription{"answer", "v=0\r\no=local\r\n"};
    server.clearReceived();
    runTask(engine->sendSyncState(std::nullopt, {}, {"TR_off"}));
    ASSERT_TRUE(pumpUntil([&] { return !server.received().empty(); }));
    const auto &sync = server.received().back().sync_state();
    EXPECT_EQ(sync.answer().sdp(), "v=0\r\no=local\r\n");
    EXPECT_EQ(sync.offer().type(), "offer");
    ASSERT_EQ(sync.data_channels_size(), 1) << "the lossy channel has no id yet";
    EXPECT_EQ(sync.data_channels(0).label(), "_reliable");
    EXPECT_EQ(sync.data_channels(0).id(), 3u);
    ASSERT_EQ(sync.datachannel_receive_states_size(), 1);
    EXPECT_EQ(sync.datachannel_receive_states(0).publisher_sid(), "PA_r");
    EXPECT_EQ(sync.datachannel_receive_states(0).last_seq(), 4u);
    EXPECT_EQ(sync.track_sids_disabled(0), "TR_off");
}

// A whole session's log: join with TURN credentials, a resume whose answer carries new ones,
// an offer from the server and a publisher offer that cannot be set.
TEST_F(EngineDataTest, TheLogNeverShowsCredentialsIcePasswordsOrFingerprints) {
    const std::vector<std::string> secrets = {"turn-user-SECRET", "turn-cred-SECRET",
                                              "icepwd-SECRET", "FP:SECRET", "tok-secret-1"};
    const std::string secretSdp = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                                  "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\n"
                                  "a=ice-ufrag:uf\r\na=ice-pwd:icepwd-SECRET\r\n"
                                  "a=fingerprint:sha-256 FP:SECRET\r\n"
                                  "a=sendonly\r\na=msid:- cam\r\na=rtpmap:96 VP8/90000\r\n";
    auto withTurn = [](auto *message) {
        auto *s = message->add_ice_servers();
        s->add_urls("turn:127.0.0.1:3478?transport=udp");
        s->set_username("turn-user-SECRET");
        s->set_credential("turn-cred-SECRET");
    };
    rtc->caps.supportsIceRestart = true;
    auto join = joinResponse();
    withTurn(join.mutable_join());
    connect(join);

    auto reconnect = reconnectResponse(std::nullopt);
    withTurn(reconnect.mutable_reconnect());
    server.sendOnConnect(reconnect);
    server.closeConnection();
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent"));
    clock.advance(150);
    ASSERT_TRUE(waitFor("EngineResumedEvent"));

    roomproto::SignalResponse offer;
    offer.mutable_offer()->set_type("offer");
    offer.mutable_offer()->set_sdp(secretSdp);
    server.send(offer);
    ASSERT_TRUE(pumpUntil([&] { return subscriberPc().localDescription.has_value(); }));

    publisherPc().offerSdp = secretSdp;
    rtc->script->failNext("setLocalDescription", kit::StateError("refused"), 2);
    publisherPc().remoteDescription = webrtc::SessionDescription{"answer", "v=0\r\n"};
    auto ensure = start(engine->publisher()->setRemoteDescription({"answer", "v=0\r\n"}));
    engine->negotiate();
    clock.advance(20);
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent", 2));

    bool sawConfiguration = false, sawReconnect = false, sawFailedOffer = false;
    for (const auto &r : logs.records) {
        for (const auto &secret : secrets) {
            EXPECT_EQ(r.message.find(secret), std::string::npos) << r.message;
            EXPECT_EQ(r.errorText.find(secret), std::string::npos) << r.errorText;
        }
        sawConfiguration =
            sawConfiguration || (r.message.find("[PCTransport] creating") != std::string::npos &&
                                 r.message.find("<redacted>") != std::string::npos);
        sawReconnect =
            sawReconnect || (r.message.find("handle ReconnectResponse") != std::string::npos &&
                             r.message.find("username: <redacted>") != std::string::npos);
        sawFailedOffer =
            sawFailedOffer ||
            (r.message.find("setLocalDescription(offer) failed") != std::string::npos &&
             r.message.find("a=ice-pwd:<redacted>") != std::string::npos);
    }
    EXPECT_TRUE(sawConfiguration);
    EXPECT_TRUE(sawReconnect);
    EXPECT_TRUE(sawFailedOffer);
}

} // namespace
