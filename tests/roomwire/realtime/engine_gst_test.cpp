// The engine on the GStreamer WebRTC engine, joining the fake room server whose media side is
// played by two more peer connections in this process, all on loopback. Real time: every step
// waits on its own condition, with generous limits.

#include "platform/webrtc/gst_engine.h"
#include "roomwire/src/core/engine.h"
#include "roomwire/src/core/rtc_conversions.h"
#include "tests/roomwire/signal/signal_fixture.h"

#include "testing/fake_room_server.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace roomwire;
using testing_support::FakeRoomServer;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

constexpr int kStepMs = 20'000;

// The room server's media side: answers the client's publisher, offers to its subscriber and
// trades candidates with both through the signalling connection.
struct MediaServer {
    std::shared_ptr<webrtc::Engine> rtc;
    FakeRoomServer &signalling;
    webrtc::PeerConnectionPtr publisherSide, subscriberSide;
    bool publisherReady = false, subscriberReady = false, offered = false;
    std::size_t handled = 0;
    std::vector<std::pair<webrtc::IceCandidate, roomproto::SignalTarget>> pendingCandidates;
    std::vector<webrtc::DataChannelPtr> clientChannels;
    std::vector<QByteArray> reliableMessages;
    webrtc::DataChannelPtr offeredChannel;

    void send(const roomproto::SignalResponse &r) { signalling.send(r); }

    void trickleTo(roomproto::SignalTarget target, const webrtc::IceCandidate &c) {
        roomproto::SignalResponse r;
        r.mutable_trickle()->set_candidate_init(iceCandidateToJson(c));
        r.mutable_trickle()->set_target(target);
        send(r);
    }

    // Handles what the client sent since the last call.
    void step() {
        const auto &received = signalling.received();
        for (; handled < received.size(); ++handled) {
            const auto &r = received[handled];
            if (r.has_offer()) kit::launch(answerPublisher(this, toSdkType(r.offer())), "answer");
            if (r.has_answer())
                kit::launch(takeSubscriberAnswer(this, toSdkType(r.answer())), "take answer");
            if (r.has_trickle())
                pendingCandidates.emplace_back(iceCandidateFromJson(r.trickle().candidate_init()),
                                               r.trickle().target());
        }
        std::vector<std::pair<webrtc::IceCandidate, roomproto::SignalTarget>> waiting;
        for (auto &[candidate, target] : pendingCandidates) {
            const bool toPublisher = target == roomproto::PUBLISHER;
            if (toPublisher ? publisherReady : subscriberReady)
                kit::launch((toPublisher ? publisherSide : subscriberSide)->addCandidate(candidate),
                            "add candidate");
            else
                waiting.emplace_back(candidate, target);
        }
        pendingCandidates = std::move(waiting);
    }

    static kit::Task<> answerPublisher(MediaServer *self, webrtc::SessionDescription offer) {
        kit::Task<webrtc::PeerConnectionPtr> creating =
            self->rtc->createPeerConnection({{"sdpSemantics", "unified-plan"}}, {});
        webrtc::PeerConnectionPtr pc = co_await std::move(creating);
        self->publisherSide = pc;
        pc->onIceCandidate = [self](const webrtc::IceCandidate &c) {
            self->trickleTo(roomproto::PUBLISHER, c);
        };
        pc->onDataChannel = [self](const webrtc::DataChannelPtr &dc) {
            self->clientChannels.push_back(dc);
            if (dc->label() != "_reliable") return;
            dc->onMessage = [self](const webrtc::DataChannelMessage &m) {
                self->reliableMessages.push_back(m.data);
            };
        };
        kit::Task<> remote = pc->setRemoteDescription(offer);
        co_await std::move(remote);
        kit::Task<webrtc::SessionDescription> answering = pc->createAnswer({});
        webrtc::SessionDescription answer = co_await std::move(answering);
        kit::Task<> local = pc->setLocalDescription(answer);
        co_await std::move(local);
        self->publisherReady = true;
        roomproto::SignalResponse r;
        *r.mutable_answer() = toPbType(answer);
        self->send(r);
    }

    static kit::Task<> offerSubscriber(MediaServer *self) {
        kit::Task<webrtc::PeerConnectionPtr> creating =
            self->rtc->createPeerConnection({{"sdpSemantics", "unified-plan"}}, {});
        webrtc::PeerConnectionPtr pc = co_await std::move(creating);
        self->subscriberSide = pc;
        pc->onIceCandidate = [self](const webrtc::IceCandidate &c) {
            self->trickleTo(roomproto::SUBSCRIBER, c);
        };
        // Something to negotiate: the server's own channel.
        kit::Task<webrtc::DataChannelPtr> channel = pc->createDataChannel("_reliable", {});
        self->offeredChannel = co_await std::move(channel);
        kit::Task<webrtc::SessionDescription> offering = pc->createOffer({});
        webrtc::SessionDescription offer = co_await std::move(offering);
        kit::Task<> local = pc->setLocalDescription(offer);
        co_await std::move(local);
        roomproto::SignalResponse r;
        *r.mutable_offer() = toPbType(offer);
        self->send(r);
    }

    static kit::Task<> takeSubscriberAnswer(MediaServer *self, webrtc::SessionDescription answer) {
        kit::Task<> remote = self->subscriberSide->setRemoteDescription(answer);
        co_await std::move(remote);
        self->subscriberReady = true;
    }
};

TEST(EngineOnGstreamerTest, JoinsNegotiatesBothTransportsAndCarriesAReliablePacket) {
    RoomTestMode mode;
    std::shared_ptr<webrtc::Engine> rtc = webrtc::createGstEngine({.testSources = true});
    FakeRoomServer server;
    MediaServer media{rtc, server};
    roomproto::SignalResponse join;
    join.mutable_join()->mutable_room()->set_name("loopback");
    join.mutable_join()->mutable_participant()->set_sid("PA_gst");
    join.mutable_join()->mutable_participant()->set_identity("gst");
    server.sendOnConnect(join);

    Engine engine(rtc);
    EXPECT_FALSE(engine.capabilities().supportsIceRestart);
    auto connected = start(engine.connect(server.wsUrl(), "tok", {}, {}));
    ASSERT_TRUE(pumpUntil(
        [&] {
            media.step();
            if (!media.offered && engine.subscriber()) {
                media.offered = true;
                kit::launch(MediaServer::offerSubscriber(&media), "offer");
            }
            return connected->done;
        },
        kStepMs));
    ASSERT_FALSE(connected->error) << kit::describe(connected->error);

    webrtc::DataChannelPtr reliable = engine.publisherDataChannel(Reliability::reliable);
    ASSERT_NE(reliable, nullptr);
    ASSERT_TRUE(pumpUntil(
        [&] {
            media.step();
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
    ASSERT_TRUE(pumpUntil(
        [&] {
            media.step();
            return sent->done && !media.reliableMessages.empty();
        },
        kStepMs));
    ASSERT_FALSE(sent->error) << kit::describe(sent->error);
    roomproto::DataPacket got;
    ASSERT_TRUE(got.ParseFromArray(media.reliableMessages[0].constData(),
                                   int(media.reliableMessages[0].size())));
    EXPECT_EQ(got.sequence(), 1u);
    EXPECT_EQ(got.user().topic(), "greeting");
    EXPECT_EQ(got.user().payload(), "hello over loopback");

    runTask(engine.dispose(), kStepMs);
    for (auto &pc : {media.publisherSide, media.subscriberSide})
        if (pc) runTask(pc->dispose(), kStepMs);
}

} // namespace
