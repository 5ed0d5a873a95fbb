// The Room on the fake engine and server: received tracks and the pending queue, data packets,
// failing handlers, and disconnecting after a failed connect.

#include "tests/roomwire/room/room_fixture.h"

using namespace roomwire;
using testing_support::FakeRoomServer;
using testing_support::pumpFor;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

// Filters a list but keeps its order and its duplicates, so a test can check the sequence of the
// events it cares about without listing the rest.
std::vector<std::string> only(const std::vector<std::string> &names,
                              const std::vector<std::string> &wanted) {
    std::vector<std::string> out;
    for (const auto &n : names)
        if (std::find(wanted.begin(), wanted.end(), n) != wanted.end()) out.push_back(n);
    return out;
}

using RoomTracksTest = RoomFixture;

// The media arrives before the server has named its owner. The stream id "PA_1|TR_9" carries the
// participant sid and the track sid, so the room can park the track and match it when alice is
// announced with TR_9.
TEST_F(RoomTracksTest, ATrackArrivingBeforeItsParticipantIsAttachedWhenTheUpdateComes) {
    connect();
    server.send(FakeRoomServer::serverOffer({{"PA_1|TR_9", "mic-a", false}}));
    ASSERT_TRUE(pumpUntil([&] { return room->pendingTrackCount() == 1; }));
    EXPECT_EQ(count("TrackSubscribedEvent"), 0u);

    server.send(FakeRoomServer::participantUpdate({participant("PA_1", "alice", {"TR_9"})}));
    ASSERT_TRUE(waitFor("TrackSubscribedEvent"));
    // The exception event is in the filter although it is not expected: if one were raised on the
    // way, the lists would differ.
    EXPECT_EQ(only(names(), {"ParticipantConnectedEvent", "TrackPublishedEvent",
                             "TrackSubscribedEvent", "TrackSubscriptionExceptionEvent"}),
              (std::vector<std::string>{"ParticipantConnectedEvent", "TrackPublishedEvent",
                                        "TrackSubscribedEvent"}));
    EXPECT_EQ(room->pendingTrackCount(), 0u);
    auto alice = room->remoteParticipants().byIdentity("alice");
    ASSERT_NE(alice, nullptr);
    auto publication = alice->remotePublication("TR_9");
    ASSERT_NE(publication, nullptr);
    ASSERT_NE(publication->track(), nullptr);
    // The id of the media track from the offer shows that the parked track itself was attached.
    EXPECT_EQ(publication->track()->mediaStreamTrack()->id(), "mic-a");
}

// The stream id "PA_2" has no "|" part, so the media track's own id, TR_mic, has to name the
// publication. That publication is announced first, which means the track can be attached on
// arrival.
TEST_F(RoomTracksTest, AStreamIdWithoutTrackPartUsesTheMediaTrackIdAsSid) {
    connect();
    server.send(FakeRoomServer::participantUpdate({participant("PA_2", "bob", {"TR_mic"})}));
    ASSERT_TRUE(waitFor("TrackPublishedEvent"));
    server.send(FakeRoomServer::serverOffer({{"PA_2", "TR_mic", false}}));
    ASSERT_TRUE(waitFor("TrackSubscribedEvent"));
    EXPECT_EQ(room->pendingTrackCount(), 0u);
}

TEST_F(RoomTracksTest, TheHundredAndFirstParkedTrackIsReportedAndParkedTracksExpire) {
    connect();
    std::vector<FakeRoomServer::OfferedTrack> tracks;
    // Runs from 0 to 100 inclusive, 101 tracks for a queue that holds 100. TR_100 comes last and
    // is the one turned away.
    for (int i = 0; i <= 100; ++i)
        tracks.push_back({"PA_x|TR_" + std::to_string(i), "t" + std::to_string(i), false});
    server.send(FakeRoomServer::serverOffer(tracks));
    ASSERT_TRUE(waitFor("TrackSubscriptionExceptionEvent"));
    EXPECT_EQ(room->pendingTrackCount(), 100u);
    EXPECT_EQ(logs.messages(Level::SEVERE),
              std::vector<std::string>{
                  "Pending track queue full, dropping trackSid:TR_100 participantSid:PA_x"});
    EXPECT_EQ(events.back(), "TrackSubscriptionExceptionEvent(participant: null, sid: TR_100, "
                             "reason: TrackSubscribeFailReason.noParticipantFound)");

    // Ten seconds on, the next flush gives every parked track up.
    clock.advance(PendingTrackQueue::kLifetimeMs + 1);
    // Moving the clock does not empty the queue by itself; a participant update sets off the
    // flush. PA_y owns none of the parked tracks, so they can leave by expiry alone.
    server.send(FakeRoomServer::participantUpdate({participant("PA_y", "yves")}));
    // One event from the full queue plus one for each of the 100 expired tracks makes 101.
    ASSERT_TRUE(waitFor("TrackSubscriptionExceptionEvent", 101));
    EXPECT_EQ(room->pendingTrackCount(), 0u);
    EXPECT_EQ(count("TrackSubscribedEvent"), 0u);
}

TEST_F(RoomTracksTest, ATrackArrivingWhileDisconnectedIsNeverParked) {
    connect();
    server.send(FakeRoomServer::participantUpdate({participant("PA_1", "alice", {"TR_9"})}));
    ASSERT_TRUE(waitFor("TrackPublishedEvent"));
    answerLeave();
    ASSERT_TRUE(waitFor("RoomDisconnectedEvent"));
    EXPECT_TRUE(room->remoteParticipants().empty());
    EXPECT_EQ(room->pendingTrackCount(), 0u);
}

// --- data packets: who the sender is ---

struct SenderCase {
    const char *what;
    std::string identity;
    bool remoteSender;
};

void PrintTo(const SenderCase &c, std::ostream *out) { *out << c.what; }

class RoomDataPacketTest : public RoomFixture, public ::testing::WithParamInterface<SenderCase> {};

// A data packet names its sender by identity. If that is a remote member, the event carries the
// participant and is raised on that participant too; for the local identity, an unknown one or
// none, the room still raises the event, but with a null participant.
TEST_P(RoomDataPacketTest, OnlyARemoteMemberIsTheSender) {
    const SenderCase &c = GetParam();
    connect(joinResponse({participant("PA_1", "alice")}));
    auto alice = room->remoteParticipants().byIdentity("alice");
    ASSERT_NE(alice, nullptr);
    std::vector<std::string> aliceEvents;
    auto aliceListener = alice->createListener();
    aliceListener->on<DataReceivedEvent>(
        [&](const DataReceivedEvent &e) { aliceEvents.push_back(e.toString()); });
    // Keeps the pointers themselves, because the event's text alone could not prove that the
    // sender is the same object as alice.
    std::vector<std::shared_ptr<RemoteParticipant>> senders;
    listener->on<DataReceivedEvent>(
        [&](const DataReceivedEvent &e) { senders.push_back(e.participant); });

    roomproto::DataPacket packet;
    packet.set_kind(roomproto::DataPacket_Kind_LOSSY);
    packet.set_participant_identity(c.identity);
    packet.mutable_user()->set_topic("chat");
    packet.mutable_user()->set_payload("hi");
    std::shared_ptr<testing_support::FakeDataChannel> lossy;
    for (const auto &ch : publisherPc().dataChannels)
        if (ch->label() == "_lossy") lossy = ch;
    ASSERT_NE(lossy, nullptr);
    lossy->inject({true, QByteArray::fromStdString(packet.SerializeAsString())});

    ASSERT_TRUE(waitFor("DataReceivedEvent")) << c.what;
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0] != nullptr, c.remoteSender) << c.what;
    if (c.remoteSender) {
        EXPECT_EQ(senders[0], alice);
    }
    EXPECT_EQ(aliceEvents.size(), c.remoteSender ? 1u : 0u) << c.what;
    // The event keeps the identity as it was sent, even when no participant was found for it.
    const std::string &text = events.back();
    EXPECT_NE(text.find("participantIdentity: " + c.identity), std::string::npos) << text;
    runTask(aliceListener->dispose());
}

INSTANTIATE_TEST_SUITE_P(Senders, RoomDataPacketTest,
                         ::testing::Values(SenderCase{"a remote member", "alice", true},
                                           SenderCase{"the local identity", "me", false},
                                           SenderCase{"an unknown identity", "zed", false},
                                           SenderCase{"no identity", "", false}));

// --- failing handlers ---

using RoomHandlerTest = RoomFixture;

// An update without a sid makes its handler fail. The two updates go out in order, so bob's
// arrival shows that the failure did not stop the handling of later messages.
TEST_F(RoomHandlerTest, AFailingUpdateIsLoggedAndTheNextUpdateIsStillHandled) {
    connect();
    roomproto::ParticipantInfo noSid;
    noSid.set_identity("ghost");
    server.send(FakeRoomServer::participantUpdate({noSid}));
    server.send(FakeRoomServer::participantUpdate({participant("PA_2", "bob")}));
    ASSERT_TRUE(waitFor("ParticipantConnectedEvent"));
    EXPECT_EQ(room->remoteParticipants().size(), 1u);
    EXPECT_FALSE(room->remoteParticipants().contains("ghost"));
    bool logged = false;
    // The failure is looked for in the error text of the log records, not in their messages.
    for (const auto &r : logs.records)
        if (r.errorText.find("ParticipantInfo must have identity and sid") != std::string::npos)
            logged = true;
    EXPECT_TRUE(logged);
}

TEST_F(RoomHandlerTest, AnUpdateBeforeTheJoinWaitsForItAndGivesUpAfterTenSeconds) {
    // The join never comes: the update is held, then dropped with the client's time-out.
    server.setAutoPong(true);
    auto out = start(room->connect(server.wsUrl(), "tok"));
    // Waits for the open socket alone, because no join has been set up for the server to send.
    ASSERT_TRUE(pumpUntil([&] { return server.openConnections() == 1; }));
    server.send(FakeRoomServer::participantUpdate({participant("PA_2", "bob")}));
    // The update must have reached the client before time moves; otherwise the test could pass
    // without anything having been held.
    ASSERT_TRUE(server.roundTrip());
    // One millisecond past the room's wait limit, so the wait for the join runs out and connect
    // ends with an error.
    clock.advance(Room::kWaitMs + 1);
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    EXPECT_TRUE(out->error);
    EXPECT_TRUE(room->remoteParticipants().empty());
    EXPECT_EQ(count("ParticipantConnectedEvent"), 0u);
}

// --- disconnect after a failed connect ---

using RoomLifecycleTest = RoomFixture;

// The refused upgrade makes connect fail before any join. Everything afterwards has to work on a
// room that was never connected: disconnect finishes, and dispose releases what the attempt
// created.
TEST_F(RoomLifecycleTest, DisconnectAfterAFailedConnectEndsAtOnceAndDisposeLeavesNothing) {
    server.setUpgrade(FakeRoomServer::Upgrade::refuse, 401, "unauthorized");
    auto connected = start(room->connect(server.wsUrl(), "tok"));
    ASSERT_TRUE(pumpUntil([&] { return connected->done; }));
    ASSERT_TRUE(connected->error);

    // No fake time passes: the disconnect must not wait for an end the engine already reported.
    auto disconnected = start(room->disconnect());
    ASSERT_TRUE(pumpUntil([&] { return disconnected->done; }));
    EXPECT_FALSE(disconnected->error) << kit::describe(disconnected->error);

    runTask(listener->dispose());
    // The result tells whether this call did the disposing: true the first time, false for the
    // repeat. TearDown then disposes once more.
    EXPECT_TRUE(runTask(room->dispose()));
    EXPECT_FALSE(runTask(room->dispose()));
    EXPECT_EQ(server.openConnections(), 0);
    for (const auto &pc : rtc->peerConnections)
        EXPECT_EQ(pc->disposeCount, 1);
    EXPECT_FALSE(room->engine().isReconnectInProgress());
    EXPECT_TRUE(room->engine().isDisposed());
    EXPECT_TRUE(room->events()->isDisposed());
}

// The clock is never advanced here, so a disconnect that waited for the engine on a timer would
// not finish. The room still reports its end, with the client as the cause.
TEST_F(RoomLifecycleTest, DisconnectOfARoomThatNeverConnectedDoesNotWaitTenSeconds) {
    auto disconnected = start(room->disconnect());
    ASSERT_TRUE(pumpUntil([&] { return disconnected->done; }));
    EXPECT_FALSE(disconnected->error) << kit::describe(disconnected->error);
    ASSERT_TRUE(waitFor("RoomDisconnectedEvent"));
    EXPECT_EQ(events.back(), "RoomDisconnectedEvent(reason: DisconnectReason.clientInitiated)");
    // A second disconnect only logs.
    runTask(room->disconnect());
    const auto warnings = logs.messages(Level::WARNING);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Engine is already closed"),
              warnings.end());
}

TEST_F(RoomLifecycleTest, DisconnectWhileConnectedLeavesAndCleansUp) {
    connect(joinResponse({participant("PA_1", "alice")}));
    // Holds its own reference, so the participant can still be examined after the room has let go
    // of it.
    auto local = room->localParticipant();
    ASSERT_NE(local, nullptr);
    auto disconnected = start(room->disconnect());
    // Disconnecting takes two steps: the client sends its leave, then the server answers. The
    // answer is held back until the leave has been seen, and the empty check protects back() while
    // nothing has been received.
    ASSERT_TRUE(pumpUntil(
        [&] { return !server.received().empty() && server.received().back().has_leave(); }));
    answerLeave();
    ASSERT_TRUE(pumpUntil([&] { return disconnected->done; }));
    EXPECT_FALSE(disconnected->error) << kit::describe(disconnected->error);
    EXPECT_EQ(room->localParticipant(), nullptr);
    EXPECT_TRUE(local->isDisposed());
    EXPECT_TRUE(room->remoteParticipants().empty());
    // Leaving the room clears the remote members without reporting each one as disconnected.
    EXPECT_EQ(count("ParticipantDisconnectedEvent"), 0u);
    EXPECT_EQ(room->connectionState(), ConnectionState::disconnected);
}

TEST_F(RoomLifecycleTest, TheLocalIdentityFindsTheLocalParticipantBeforeARemoteNamesake) {
    connect(joinResponse({participant("PA_1", "alice")}));
    // A reference to the room's own collection, not a snapshot: its size goes from 1 to 2 when bob
    // joins, without being fetched again.
    const auto &live = room->remoteParticipants();
    EXPECT_EQ(live.size(), 1u);
    server.send(FakeRoomServer::participantUpdate({participant("PA_2", "bob")}));
    ASSERT_TRUE(waitFor("ParticipantConnectedEvent"));
    EXPECT_EQ(live.size(), 2u);
    // The remote collection does not hold the local participant, yet the lookup by identity finds
    // it. An unknown identity gives null.
    EXPECT_EQ(room->getParticipantByIdentity("me"), room->localParticipant());
    EXPECT_EQ(room->getParticipantByIdentity("bob"), live.byIdentity("bob"));
    EXPECT_EQ(room->getParticipantByIdentity("nobody"), nullptr);
}

} // namespace
