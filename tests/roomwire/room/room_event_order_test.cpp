// What a room listener sees, in order, in each situation of a room's life.

#include "tests/roomwire/room/room_fixture.h"

#include <functional>

using namespace roomwire;
using testing_support::FakeRoomServer;
using testing_support::pumpUntil;

namespace {

roomproto::ParticipantInfo leaving(roomproto::ParticipantInfo info) {
    info.set_state(roomproto::ParticipantInfo::DISCONNECTED);
    return info;
}

roomproto::SignalResponse reconnectResponse() {
    roomproto::SignalResponse r;
    r.mutable_reconnect();
    return r;
}

struct OrderCase {
    const char *what;
    // Before the recorded part: the room is set up (joined, unless the case joins itself).
    std::function<void(RoomFixture &)> before;
    // The situation; the room's events from here on are compared.
    std::function<void(RoomFixture &)> action;
    // Each entry starts the text of the event at its place; nothing else may come.
    std::vector<std::string> expected;
};

void PrintTo(const OrderCase &c, std::ostream *out) { *out << c.what; }

class RoomEventOrderTest : public RoomFixture, public ::testing::WithParamInterface<OrderCase> {
public:
    // The participants' own state reports interleave with these; they are not compared.
    std::vector<std::string> seen() const {
        std::vector<std::string> out;
        for (const auto &e : RoomFixture::events)
            if (e.rfind("ParticipantStateUpdatedEvent(", 0) != 0) out.push_back(e);
        return out;
    }
};

// Bob is in the room with one subscribed microphone track.
void joinWithBob(RoomFixture &f) {
    f.connect(RoomFixture::joinResponse({RoomFixture::participant("PA_b", "bob", {"TR_b"})}));
    f.server.send(FakeRoomServer::serverOffer({{"PA_b|TR_b", "bob-mic", false}}));
    ASSERT_TRUE(f.waitFor("TrackSubscribedEvent"));
}

TEST_P(RoomEventOrderTest, ListenersSeeTheEventsInTheirOrder) {
    const OrderCase &c = GetParam();
    if (c.before) c.before(*this);
    ASSERT_FALSE(HasFatalFailure());
    RoomFixture::events.clear();
    c.action(*this);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pumpUntil([&] { return seen().size() >= c.expected.size(); })) << c.what;
    // Late extras would show up here.
    ASSERT_TRUE(server.roundTrip());
    const std::vector<std::string> events = seen();
    ASSERT_EQ(events.size(), c.expected.size())
        << c.what << ": " << ::testing::PrintToString(events);
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].rfind(c.expected[i], 0), 0u)
            << c.what << " #" << i << ": " << events[i] << " does not start with " << c.expected[i];
}

INSTANTIATE_TEST_SUITE_P(
    Situations, RoomEventOrderTest,
    ::testing::Values(
        OrderCase{"first join",
                  nullptr,
                  [](RoomFixture &f) {
                      f.connect(RoomFixture::joinResponse(
                          {RoomFixture::participant("PA_b", "bob", {"TR_b"})}, true));
                  },
                  {"RoomRecordingStatusChanged(activeRecording: true)", "RoomConnectedEvent("}},
        OrderCase{"a participant arrives",
                  joinWithBob,
                  [](RoomFixture &f) {
                      f.server.send(FakeRoomServer::participantUpdate(
                          {RoomFixture::participant("PA_c", "carol", {"TR_c1", "TR_c2"})}));
                      ASSERT_TRUE(f.waitFor("TrackPublishedEvent", 2));
                      f.server.send(FakeRoomServer::serverOffer({{"PA_c|TR_c2", "c-2", false}}));
                  },
                  {"ParticipantConnectedEvent(", "TrackPublishedEvent(", "TrackPublishedEvent(",
                   "TrackSubscribedEvent("}},
        OrderCase{
            "a participant leaves",
            joinWithBob,
            [](RoomFixture &f) {
                f.server.send(FakeRoomServer::participantUpdate(
                    {leaving(RoomFixture::participant("PA_b", "bob", {"TR_b"}))}));
            },
            {"TrackUnsubscribedEvent(", "TrackUnpublishedEvent(", "ParticipantDisconnectedEvent("}},
        OrderCase{"an unknown participant leaves",
                  joinWithBob,
                  [](RoomFixture &f) {
                      f.server.send(FakeRoomServer::participantUpdate(
                          {leaving(RoomFixture::participant("PA_z", "zed"))}));
                  },
                  {}},
        OrderCase{"resume",
                  [](RoomFixture &f) {
                      f.rtc->caps.supportsIceRestart = true;
                      joinWithBob(f);
                  },
                  [](RoomFixture &f) {
                      f.server.sendOnConnect(reconnectResponse());
                      f.server.closeConnection();
                      ASSERT_TRUE(f.waitFor("RoomAttemptReconnectEvent"));
                      f.clock.advance(150);
                      ASSERT_TRUE(f.waitFor("RoomReconnectedEvent"));
                      EXPECT_EQ(f.room->remoteParticipants().size(), 1u);
                  },
                  {"RoomAttemptReconnectEvent(attempt: 1", "RoomResumingEvent()",
                   "RoomReconnectedEvent()"}},
        OrderCase{"full restart",
                  joinWithBob,
                  [](RoomFixture &f) {
                      f.server.sendOnConnect(RoomFixture::joinResponse(
                          {RoomFixture::participant("PA_b", "bob", {"TR_b"})}));
                      f.server.closeConnection();
                      ASSERT_TRUE(f.waitFor("RoomAttemptReconnectEvent"));
                      f.clock.advance(150);
                      ASSERT_TRUE(pumpUntil([&] { return f.rtc->peerConnections.size() >= 4; }));
                      f.rtc->peerConnections[2]->setConnectionState(
                          webrtc::PeerConnectionState::connected);
                      ASSERT_TRUE(f.waitFor("RoomReconnectedEvent"));
                      EXPECT_EQ(f.room->remoteParticipants().size(), 1u);
                  },
                  {"RoomAttemptReconnectEvent(attempt: 1", "RoomReconnectingEvent()",
                   "ParticipantDisconnectedEvent(", "TrackUnsubscribedEvent(",
                   "RoomConnectedEvent(", "RoomReconnectedEvent()"}},
        OrderCase{"the server's leave without reconnection",
                  joinWithBob,
                  [](RoomFixture &f) {
                      roomproto::SignalResponse leave;
                      leave.mutable_leave()->set_reason(roomproto::ROOM_DELETED);
                      leave.mutable_leave()->set_action(roomproto::LeaveRequest_Action_DISCONNECT);
                      f.server.send(leave);
                      ASSERT_TRUE(f.waitFor("RoomDisconnectedEvent"));
                      EXPECT_TRUE(f.room->remoteParticipants().empty());
                  },
                  {"TrackUnsubscribedEvent(",
                   "RoomDisconnectedEvent(reason: DisconnectReason.roomDeleted)"}},
        OrderCase{"disconnect by the app",
                  joinWithBob,
                  [](RoomFixture &f) {
                      auto out = start(f.room->disconnect());
                      ASSERT_TRUE(pumpUntil([&] {
                          return !f.server.received().empty() &&
                                 f.server.received().back().has_leave();
                      }));
                      f.answerLeave();
                      ASSERT_TRUE(pumpUntil([&] { return out->done; }));
                      EXPECT_FALSE(out->error) << kit::describe(out->error);
                  },
                  {"TrackUnsubscribedEvent(",
                   "RoomDisconnectedEvent(reason: DisconnectReason.clientInitiated)"}},
        OrderCase{"the first connect fails",
                  nullptr,
                  [](RoomFixture &f) {
                      auto out = start(f.room->connect(f.server.wsUrl(), "tok"));
                      ASSERT_TRUE(pumpUntil([&] { return f.server.openConnections() == 1; }));
                      f.clock.advance(Room::kWaitMs + 1);
                      ASSERT_TRUE(pumpUntil([&] { return out->done; }));
                      EXPECT_TRUE(out->error);
                      EXPECT_FALSE(f.room->isConnecting());
                  },
                  {"RoomDisconnectedEvent(reason: DisconnectReason.joinFailure)"}}));

} // namespace
