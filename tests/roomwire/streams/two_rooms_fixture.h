#pragma once

// Two Rooms ("alice" and "bob") on fake WebRTC engines whose reliable data channels are wired to
// each other, each against its own fake room server, on one fake clock. The wire plays the
// server's part: it stamps the sender's identity and sid on every packet it carries, and keeps
// a copy of each, parsed, per direction.

#include "roomwire/src/core/room.h"
#include "roomwire/src/rpc/room_data_endpoints.h"
#include "tests/roomwire/signal/signal_fixture.h"
#include "tests/roomwire/support/log_capture.h"

#include "testing/fake_clock.h"
#include "testing/fake_room_server.h"
#include "testing/fake_webrtc.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class TwoRoomsFixture : public ::testing::Test {
public:
    struct Side {
        std::string identity;
        std::string sid;
        testing_support::FakeRoomServer server;
        std::shared_ptr<testing_support::FakeWebrtcEngine> rtc =
            std::make_shared<testing_support::FakeWebrtcEngine>();
        std::unique_ptr<roomwire::Room> room;
        roomwire::RoomDataEndpoints *endpoints = nullptr;
        std::shared_ptr<testing_support::FakeDataChannel> reliable;
        // Packets that reached this side, as stamped by the wire.
        std::vector<roomproto::DataPacket> received;

        roomwire::NativeDataStreams &streams() { return endpoints->dataStreams(); }
    };

    void SetUp() override {
        alice.identity = "alice";
        alice.sid = "PA_alice";
        bob.identity = "bob";
        bob.sid = "PA_bob";
        for (Side *side : {&alice, &bob}) {
            side->room = std::make_unique<roomwire::Room>(side->rtc);
            // The room's own endpoints, made here so the tests can reach them.
            auto endpoints = std::make_unique<roomwire::RoomDataEndpoints>(*side->room);
            side->endpoints = endpoints.get();
            side->room->setDataRouter(std::move(endpoints));
        }
        connect(alice, bob);
        connect(bob, alice);
        wire(alice, bob);
        wire(bob, alice);
    }

    void TearDown() override {
        for (Side *side : {&alice, &bob})
            if (side->room) testing_support::runTask(side->room->dispose());
        clock.advance(200'000);
        testing_support::pumpFor(20);
        for (Side *side : {&alice, &bob})
            side->room.reset();
    }

    static roomproto::ParticipantInfo info(const Side &side) {
        roomproto::ParticipantInfo p;
        p.set_sid(side.sid);
        p.set_identity(side.identity);
        p.set_state(roomproto::ParticipantInfo::ACTIVE);
        return p;
    }

    void connect(Side &self, const Side &other) {
        roomproto::SignalResponse r;
        auto *join = r.mutable_join();
        join->mutable_room()->set_name("room1");
        *join->mutable_participant() = info(self);
        *join->add_other_participants() = info(other);
        join->set_server_version("1.9.0");
        self.server.sendOnConnect(r);
        auto out = start(self.room->connect(self.server.wsUrl(),
                                            "tok-" + QString::fromStdString(self.identity)));
        ASSERT_TRUE(testing_support::pumpUntil(
            [&] { return self.rtc->peerConnections.size() >= 2 || out->done; }));
        self.rtc->peerConnections.at(0)->setConnectionState(webrtc::PeerConnectionState::connected);
        ASSERT_TRUE(testing_support::pumpUntil([&] { return out->done; }));
        ASSERT_FALSE(out->error) << kit::describe(out->error);
        ASSERT_TRUE(testing_support::pumpUntil([&] {
            return self.room->localParticipant() != nullptr &&
                   self.room->remoteParticipants().contains(other.identity);
        }));
        for (const auto &ch : self.rtc->peerConnections.at(0)->dataChannels)
            if (ch->label() == "_reliable") self.reliable = ch;
        ASSERT_NE(self.reliable, nullptr);
        self.reliable->open(1);
        self.server.clearOnConnect();
    }

    // What `from` sends reaches `to` on a later turn of the event loop, in order.
    void wire(Side &from, Side &to) {
        std::weak_ptr<testing_support::FakeDataChannel> target = to.reliable;
        from.reliable->onSent = [&from, &to, target](const webrtc::DataChannelMessage &m) {
            roomproto::DataPacket packet;
            if (!packet.ParseFromArray(m.data.constData(), int(m.data.size()))) return;
            packet.set_participant_identity(from.identity);
            packet.set_participant_sid(from.sid);
            to.received.push_back(packet);
            const QByteArray bytes = QByteArray::fromStdString(packet.SerializeAsString());
            QTimer::singleShot(0, qApp, [target, bytes] {
                if (auto channel = target.lock()) channel->inject({true, bytes});
            });
        };
    }

    // Injects `packet` into `to` as if `from` had sent it through the server.
    void deliver(Side &to, const std::string &fromIdentity, roomproto::DataPacket packet) {
        packet.set_participant_identity(fromIdentity);
        to.reliable->inject({true, QByteArray::fromStdString(packet.SerializeAsString())});
    }

    RoomTestMode mode;
    testing_support::FakeClock clock;
    LogCapture logs;
    Side alice;
    Side bob;
};
