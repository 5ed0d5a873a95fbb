// Two Rooms on the GStreamer WebRTC engine join one fake room server, which relays their
// signalling and plays the media server: it answers each client's publisher, offers to each
// subscriber, tells each client of the other and forwards data packets between them, all on
// loopback in this process. Real time: every step waits on its own condition.

#include "platform/webrtc/gst_engine.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/room.h"
#include "roomwire/src/core/rtc_conversions.h"
#include "roomwire/src/participant/remote_participant.h"
#include "tests/roomwire/signal/signal_fixture.h"

#include "testing/fake_room_server.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace roomwire;
using testing_support::FakeRoomServer;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

constexpr int kStepMs = 20'000;

roomproto::ParticipantInfo member(const std::string &sid, const std::string &identity) {
    roomproto::ParticipantInfo info;
    info.set_sid(sid);
    info.set_identity(identity);
    info.set_state(roomproto::ParticipantInfo::ACTIVE);
    return info;
}

// The media server's side of one client (one signalling connection).
struct ClientSide {
    std::shared_ptr<webrtc::Engine> rtc;
    FakeRoomServer &signalling;
    int connection;
    std::string identity, sid;
    webrtc::PeerConnectionPtr publisherSide, subscriberSide;
    bool publisherReady = false, subscriberReady = false, offered = false;
    std::size_t handled = 0;
    std::vector<std::pair<webrtc::IceCandidate, roomproto::SignalTarget>> pendingCandidates;
    // The server's ends of the client's publisher channels, by label.
    std::vector<webrtc::DataChannelPtr> clientChannels;
    webrtc::DataChannelPtr offeredChannel;
    // Reliable packets from this client, to be forwarded.
    std::vector<QByteArray> inbox;

    void send(const roomproto::SignalResponse &r) { signalling.sendTo(connection, r); }

    void trickleTo(roomproto::SignalTarget target, const webrtc::IceCandidate &c) {
        roomproto::SignalResponse r;
        r.mutable_trickle()->set_candidate_init(iceCandidateToJson(c));
        r.mutable_trickle()->set_target(target);
        send(r);
    }

    webrtc::DataChannelPtr reliableToClient() const {
        for (const auto &c : clientChannels)
            if (c->label() == "_reliable" && c->state() == webrtc::DataChannelState::open) return c;
        return nullptr;
    }

    void step(bool subscriberExists) {
        const auto &received = signalling.received();
        const auto &from = signalling.receivedFrom();
        for (; handled < received.size(); ++handled) {
            if (from[handled] != connection) continue;
            const auto &r = received[handled];
            if (r.has_offer()) kit::launch(answerPublisher(this, toSdkType(r.offer())), "answer");
            if (r.has_answer())
                kit::launch(takeSubscriberAnswer(this, toSdkType(r.answer())), "take answer");
            if (r.has_trickle())
                pendingCandidates.emplace_back(iceCandidateFromJson(r.trickle().candidate_init()),
                                               r.trickle().target());
        }
        if (!offered && subscriberExists) {
            offered = true;
            kit::launch(offerSubscriber(this), "offer");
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

    static kit::Task<> answerPublisher(ClientSide *self, webrtc::SessionDescription offer) {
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
                self->inbox.push_back(m.data);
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

    static kit::Task<> offerSubscriber(ClientSide *self) {
        kit::Task<webrtc::PeerConnectionPtr> creating =
            self->rtc->createPeerConnection({{"sdpSemantics", "unified-plan"}}, {});
        webrtc::PeerConnectionPtr pc = co_await std::move(creating);
        self->subscriberSide = pc;
        pc->onIceCandidate = [self](const webrtc::IceCandidate &c) {
            self->trickleTo(roomproto::SUBSCRIBER, c);
        };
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

    static kit::Task<> takeSubscriberAnswer(ClientSide *self, webrtc::SessionDescription answer) {
        kit::Task<> remote = self->subscriberSide->setRemoteDescription(answer);
        co_await std::move(remote);
        self->subscriberReady = true;
    }

    kit::Task<> dispose() {
        for (auto &pc : {publisherSide, subscriberSide})
            if (pc) {
                kit::Task<> disposing = pc->dispose();
                co_await std::move(disposing);
            }
    }
};

// Forwards the packets `from` sent to `to`, stamped with the sender as the server does.
void relayData(ClientSide &from, ClientSide &to) {
    webrtc::DataChannelPtr out = to.reliableToClient();
    if (!out) return;
    for (const auto &bytes : std::exchange(from.inbox, {})) {
        roomproto::DataPacket packet;
        if (!packet.ParseFromArray(bytes.constData(), int(bytes.size()))) continue;
        packet.set_participant_identity(from.identity);
        packet.set_participant_sid(from.sid);
        out->send({true, QByteArray::fromStdString(packet.SerializeAsString())});
    }
}

TEST(TwoRoomsOnGstreamerTest, SeeEachOthersParticipantAndADataPacket) {
    RoomTestMode mode;
    std::shared_ptr<webrtc::Engine> rtc = webrtc::createGstEngine({.testSources = true});
    FakeRoomServer server;
    ClientSide alice{rtc, server, 0, "alice", "PA_alice"};
    ClientSide bob{rtc, server, 1, "bob", "PA_bob"};
    server.setOnConnect([&](int connection) {
        roomproto::SignalResponse join;
        auto *j = join.mutable_join();
        j->mutable_room()->set_name("loopback");
        ClientSide &self = connection == 0 ? alice : bob;
        *j->mutable_participant() = member(self.sid, self.identity);
        // Bob arrives second: he is told of Alice, and Alice of him.
        if (connection == 1) {
            *j->add_other_participants() = member(alice.sid, alice.identity);
            server.sendTo(0, FakeRoomServer::participantUpdate({member(bob.sid, bob.identity)}));
        }
        return std::vector<roomproto::SignalResponse>{join};
    });

    Room roomA(rtc);
    Room roomB(rtc);
    auto listenerA = roomA.createListener();
    auto listenerB = roomB.createListener();
    std::vector<std::string> joinedA;
    listenerA->on<ParticipantConnectedEvent>(
        [&](const ParticipantConnectedEvent &e) { joinedA.push_back(e.participant->identity()); });
    std::vector<std::pair<std::string, std::string>> receivedB;
    listenerB->on<DataReceivedEvent>([&](const DataReceivedEvent &e) {
        receivedB.emplace_back(e.participant ? e.participant->identity() : "<none>", e.data);
    });

    auto step = [&] {
        alice.step(roomA.engine().subscriber() != nullptr);
        bob.step(roomB.engine().subscriber() != nullptr);
        relayData(alice, bob);
        relayData(bob, alice);
    };
    auto connectedA = start(roomA.connect(server.wsUrl(), "tok-a"));
    ASSERT_TRUE(pumpUntil(
        [&] {
            step();
            return connectedA->done;
        },
        kStepMs));
    ASSERT_FALSE(connectedA->error) << kit::describe(connectedA->error);
    auto connectedB = start(roomB.connect(server.wsUrl(), "tok-b"));
    ASSERT_TRUE(pumpUntil(
        [&] {
            step();
            return connectedB->done && !joinedA.empty() && roomB.localParticipant();
        },
        kStepMs));
    ASSERT_FALSE(connectedB->error) << kit::describe(connectedB->error);

    EXPECT_EQ(joinedA, std::vector<std::string>{"bob"});
    ASSERT_NE(roomA.remoteParticipants().byIdentity("bob"), nullptr);
    ASSERT_NE(roomB.remoteParticipants().byIdentity("alice"), nullptr);
    EXPECT_EQ(roomB.remoteParticipants().byIdentity("alice")->sid(), "PA_alice");

    roomproto::DataPacket packet;
    packet.set_kind(roomproto::DataPacket_Kind_RELIABLE);
    packet.mutable_user()->set_topic("greeting");
    packet.mutable_user()->set_payload("hello bob");
    auto sent = start(roomA.engine().sendDataPacket(packet));
    ASSERT_TRUE(pumpUntil(
        [&] {
            step();
            return sent->done && !receivedB.empty();
        },
        kStepMs));
    ASSERT_FALSE(sent->error) << kit::describe(sent->error);
    EXPECT_EQ(receivedB,
              (std::vector<std::pair<std::string, std::string>>{{"alice", "hello bob"}}));

    runTask(listenerA->dispose(), kStepMs);
    runTask(listenerB->dispose(), kStepMs);
    runTask(roomA.dispose(), kStepMs);
    runTask(roomB.dispose(), kStepMs);
    runTask(alice.dispose(), kStepMs);
    runTask(bob.dispose(), kStepMs);
}

} // namespace
