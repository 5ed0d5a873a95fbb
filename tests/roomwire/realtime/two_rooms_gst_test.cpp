// Two Rooms on the GStreamer WebRTC engine join one fake room server, which relays their
// signalling and plays the media server: it answers each client's publisher, offers to each
// subscriber, tells each client of the other and forwards data packets between them, all on
// loopback in this process. Real time: every step waits on its own condition.

#include "platform/webrtc/gst_engine.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/room.h"
#include "roomwire/src/core/rtc_conversions.h"
#include "roomwire/src/participant/remote_participant.h"
#include "tests/roomwire/realtime/media_side.h"
#include "tests/roomwire/signal/signal_fixture.h"

#include "testing/fake_room_server.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace roomwire;
using roomwire_realtime::MediaSide;
using testing_support::FakeRoomServer;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

constexpr int kStepMs = 20'000;

// Used for a client's own entry and for what the other client is told of it, so both views carry
// the same sid and identity.
roomproto::ParticipantInfo member(const std::string &sid, const std::string &identity) {
    roomproto::ParticipantInfo info;
    info.set_sid(sid);
    info.set_identity(identity);
    info.set_state(roomproto::ParticipantInfo::ACTIVE);
    return info;
}

// Forwards the packets `from` sent to `to`, stamped with the sender as the server does.
void relayData(MediaSide &from, MediaSide &to) {
    // Without an open channel the function returns before touching the inbox, so the packets stay
    // there for a later call.
    webrtc::DataChannelPtr out = to.reliableToClient();
    if (!out) return;
    // The exchange empties the inbox as it hands over the packets, so that each is forwarded once
    // although this runs on every step.
    for (const auto &bytes : std::exchange(from.inbox, {})) {
        roomproto::DataPacket packet;
        if (!packet.ParseFromArray(bytes.constData(), int(bytes.size()))) continue;
        // The sender is taken from the media side the packet arrived on and replaces whatever the
        // packet carried.
        packet.set_participant_identity(from.identity);
        packet.set_participant_sid(from.sid);
        out->send({true, QByteArray::fromStdString(packet.SerializeAsString())});
    }
}

TEST(TwoRoomsOnGstreamerTest, SeeEachOthersParticipantAndADataPacket) {
    RoomTestMode mode;
    std::shared_ptr<webrtc::Engine> rtc = webrtc::createGstEngine({.testSources = true});
    FakeRoomServer server;
    MediaSide alice{rtc, server, 0, "alice", "PA_alice"};
    MediaSide bob{rtc, server, 1, "bob", "PA_bob"};
    // Runs for each new signalling connection and builds its join reply. The number decides who is
    // who: 0 is Alice and anything else is Bob, so roomA has to connect first.
    server.setOnConnect([&](int connection) {
        roomproto::SignalResponse join;
        auto *j = join.mutable_join();
        j->mutable_room()->set_name("loopback");
        MediaSide &self = connection == 0 ? alice : bob;
        *j->mutable_participant() = member(self.sid, self.identity);
        // Bob arrives second: he is told of Alice, and Alice of him.
        if (connection == 1) {
            *j->add_other_participants() = member(alice.sid, alice.identity);
            // Goes to Alice's connection, while Bob's own join is the return value below.
            server.sendTo(0, FakeRoomServer::participantUpdate({member(bob.sid, bob.identity)}));
        }
        return std::vector<roomproto::SignalResponse>{join};
    });

    Room roomA(rtc);
    Room roomB(rtc);
    // The listeners are registered before either room connects, so that no early event is missed.
    auto listenerA = roomA.createListener();
    auto listenerB = roomB.createListener();
    std::vector<std::string> joinedA;
    listenerA->on<ParticipantConnectedEvent>(
        [&](const ParticipantConnectedEvent &e) { joinedA.push_back(e.participant->identity()); });
    std::vector<std::pair<std::string, std::string>> receivedB;
    listenerB->on<DataReceivedEvent>([&](const DataReceivedEvent &e) {
        receivedB.emplace_back(e.participant ? e.participant->identity() : "<none>", e.data);
    });

    // One round of the server's work for both clients. The media sides go first, then data is
    // relayed in both directions; each wait below has to call this or negotiation and forwarding
    // stand still.
    auto step = [&] {
        alice.step(roomA.engine().subscriber() != nullptr);
        bob.step(roomB.engine().subscriber() != nullptr);
        relayData(alice, bob);
        relayData(bob, alice);
    };
    // Alice's connect is awaited to its end before Bob's begins, which fixes the connection
    // numbers that the join handler and the media sides rely on.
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
            // Bob's connect can finish before Alice has processed the update about him, so her
            // event is part of the condition.
            return connectedB->done && !joinedA.empty() && roomB.localParticipant();
        },
        kStepMs));
    ASSERT_FALSE(connectedB->error) << kit::describe(connectedB->error);

    // Comparing the whole list also catches a repeated event for Bob, not just a missing one.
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
            // The packet passes from roomA's engine into alice.inbox, through relayData to Bob's
            // open channel, and from there to listenerB. A completed send covers only the
            // beginning of that path, hence the second condition.
            return sent->done && !receivedB.empty();
        },
        kStepMs));
    ASSERT_FALSE(sent->error) << kit::describe(sent->error);
    // Exactly one entry is expected, so a second delivery seen by now or a wrong sender fails as
    // well. The name "alice" shows that roomB matched the stamped sender to a participant it
    // knows.
    EXPECT_EQ(receivedB,
              (std::vector<std::pair<std::string, std::string>>{{"alice", "hello bob"}}));

    // Listeners go first, then the rooms, then the media sides they were talking to. Each disposal
    // is run to its end while all the locals still exist, as the callbacks refer to them.
    runTask(listenerA->dispose(), kStepMs);
    runTask(listenerB->dispose(), kStepMs);
    runTask(roomA.dispose(), kStepMs);
    runTask(roomB.dispose(), kStepMs);
    runTask(alice.dispose(), kStepMs);
    runTask(bob.dispose(), kStepMs);
}

} // namespace
