// The engine on the GStreamer WebRTC engine, joining the fake room server whose media side is
// played by two more peer connections in this process, all on loopback. Real time: every step
// waits on its own condition, with generous limits.

#include "platform/webrtc/gst_engine.h"
#include "roomwire/src/core/engine.h"
#include "roomwire/src/core/rtc_conversions.h"
#include "tests/roomwire/realtime/media_side.h"
#include "tests/roomwire/signal/signal_fixture.h"

#include "testing/fake_room_server.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace roomwire;
using roomwire_realtime::MediaSide;
using testing_support::FakeRoomServer;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

// The limit applies to each wait separately, so a run with several slow steps may take longer than
// this in total.
constexpr int kStepMs = 20'000;

TEST(EngineOnGstreamerTest, JoinsNegotiatesBothTransportsAndCarriesAReliablePacket) {
    RoomTestMode mode;
    std::shared_ptr<webrtc::Engine> rtc = webrtc::createGstEngine({.testSources = true});
    FakeRoomServer server;
    // The braces fill the members in declaration order: identity comes before sid. media keeps a
    // reference to server, so server has to be declared first.
    MediaSide media{rtc, server, 0, "gst", "PA_gst"};
    roomproto::SignalResponse join;
    join.mutable_join()->mutable_room()->set_name("loopback");
    join.mutable_join()->mutable_participant()->set_sid("PA_gst");
    join.mutable_join()->mutable_participant()->set_identity("gst");
    // The join reply is registered before connect starts, so that it is in place when the client's
    // signalling connection opens.
    server.sendOnConnect(join);

    Engine engine(rtc);
    EXPECT_FALSE(engine.capabilities().supportsIceRestart);
    auto connected = start(engine.connect(server.wsUrl(), "tok", {}, {}));
    ASSERT_TRUE(pumpUntil(
        [&] {
            // The media side only moves on when it is stepped, so the wait has to drive it.
            // Passing the subscriber check holds back its offer until the engine has a transport
            // to receive it.
            media.step(engine.subscriber() != nullptr);
            return connected->done;
        },
        kStepMs));
    ASSERT_FALSE(connected->error) << kit::describe(connected->error);

    webrtc::DataChannelPtr reliable = engine.publisherDataChannel(Reliability::reliable);
    ASSERT_NE(reliable, nullptr);
    // A finished connect does not mean that media transports are up. This waits for the subscriber
    // connection, the client's reliable channel and the server's ends of both publisher channels.
    ASSERT_TRUE(pumpUntil(
        [&] {
            media.step(true);
            return engine.subscriber()->pc()->connectionState() ==
                       webrtc::PeerConnectionState::connected &&
                   reliable->state() == webrtc::DataChannelState::open &&
                   media.clientChannels.size() == 2;
        },
        kStepMs));
    EXPECT_EQ(engine.publisher()->pc()->connectionState(), webrtc::PeerConnectionState::connected);

    roomproto::DataPacket packet;
    packet.set_kind(roomproto::DataPacket_Kind_RELIABLE);
    packet.mutable_user()->set_topic("greeting");
    packet.mutable_user()->set_payload("hello over loopback");
    auto sent = start(engine.sendDataPacket(packet));
    // Completion of the send says nothing about arrival, so the inbox is awaited as well.
    ASSERT_TRUE(pumpUntil(
        [&] {
            media.step(true);
            return sent->done && !media.inbox.empty();
        },
        kStepMs));
    ASSERT_FALSE(sent->error) << kit::describe(sent->error);
    roomproto::DataPacket got;
    ASSERT_TRUE(got.ParseFromArray(media.inbox[0].constData(), int(media.inbox[0].size())));
    // The test sets no sequence on the packet and the media side stores the bytes unchanged, so
    // this 1 was filled in on the sending path.
    EXPECT_EQ(got.sequence(), 1u);
    EXPECT_EQ(got.user().topic(), "greeting");
    EXPECT_EQ(got.user().payload(), "hello over loopback");

    // Both disposals finish while media still exists, because its peer connections' callbacks hold
    // a raw pointer to it.
    runTask(engine.dispose(), kStepMs);
    runTask(media.dispose(), kStepMs);
}

} // namespace
