// The Room's handling of the server's reports: speakers in both forms, room info, connection
// quality, the local identity in a participant update, and publishing-quality requests.

#include "tests/roomwire/room/room_fixture.h"

using namespace roomwire;
using testing_support::FakeRoomServer;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

roomproto::SpeakerInfo speaker(const std::string &sid, float level, bool active) {
    roomproto::SpeakerInfo s;
    s.set_sid(sid);
    s.set_level(level);
    s.set_active(active);
    return s;
}

// Starts each test with three known members: the local "me" (PA_local) and the remote ann (PA_a)
// and ben (PA_b).
class RoomSignalTest : public RoomFixture {
public:
    void SetUp() override {
        RoomFixture::SetUp();
        connect(joinResponse({participant("PA_a", "ann"), participant("PA_b", "ben")}));
        ann = room->remoteParticipants().byIdentity("ann");
        ben = room->remoteParticipants().byIdentity("ben");
        ASSERT_TRUE(ann && ben);
    }

    // Sends one speaker update over the signal socket and returns after the room has reported the
    // change. The count is taken before sending because older events stay in the list: with one
    // already recorded, this waits for the second.
    void signalSpeakers(std::vector<roomproto::SpeakerInfo> speakers) {
        roomproto::SignalResponse r;
        for (const auto &s : speakers)
            *r.mutable_speakers_changed()->add_speakers() = s;
        const auto before = count("ActiveSpeakersChangedEvent");
        server.send(r);
        ASSERT_TRUE(waitFor("ActiveSpeakersChangedEvent", before + 1));
    }

    // Keeps the room's own order, since the tests compare order as well as membership.
    std::vector<std::string> speakerIdentities() const {
        std::vector<std::string> out;
        for (const auto &p : room->activeSpeakers())
            out.push_back(p->identity());
        return out;
    }

    std::shared_ptr<RemoteParticipant> ann, ben;
};

// A signalled update is a change to the current list, not a replacement. Ann at 0.2 stays when ben
// arrives at 0.8 and is sorted after him, while the unknown sid is left out despite its 0.9.
TEST_F(RoomSignalTest, SignalledSpeakersAreSortedByLevelAndLeaveWhenInactive) {
    signalSpeakers({speaker("PA_a", 0.2f, true)});
    signalSpeakers({speaker("PA_b", 0.8f, true), speaker("PA_unknown", 0.9f, true)});
    EXPECT_EQ(speakerIdentities(), (std::vector<std::string>{"ben", "ann"}));
    EXPECT_TRUE(ann->isSpeaking());

    // Ann leaves because her entry says inactive. Ben is not mentioned and keeps his 0.8, so he
    // still comes before the local participant at 0.5.
    signalSpeakers({speaker("PA_a", 0.0f, false), speaker("PA_local", 0.5f, true)});
    EXPECT_EQ(speakerIdentities(), (std::vector<std::string>{"ben", "me"}));
    EXPECT_FALSE(ann->isSpeaking());
    EXPECT_TRUE(room->localParticipant()->isSpeaking());
}

// Here, unlike in the signalled form, leaving a member out of the update removes it. Ann starts as
// a speaker so that her removal can be seen.
TEST_F(RoomSignalTest, ADataChannelSpeakerUpdateIsTheCompleteList) {
    signalSpeakers({speaker("PA_a", 0.3f, true)});
    std::shared_ptr<testing_support::FakeDataChannel> lossy;
    // The packet is injected on the publisher's channel, found by its label because the order of
    // the channels is not something to rely on.
    for (const auto &ch : publisherPc().dataChannels)
        if (ch->label() == "_lossy") lossy = ch;
    ASSERT_NE(lossy, nullptr);
    // Same counting as in signalSpeakers, but the update travels as a serialized data packet
    // instead of a signal message.
    auto inject = [&](std::vector<roomproto::SpeakerInfo> speakers) {
        roomproto::DataPacket packet;
        packet.set_kind(roomproto::DataPacket_Kind_LOSSY);
        auto *update = packet.mutable_speaker();
        for (const auto &s : speakers)
            *update->add_speakers() = s;
        const auto before = count("ActiveSpeakersChangedEvent");
        lossy->inject({true, QByteArray::fromStdString(packet.SerializeAsString())});
        ASSERT_TRUE(waitFor("ActiveSpeakersChangedEvent", before + 1));
    };

    // In the server's order, not by level.
    inject({speaker("PA_b", 0.1f, true), speaker("PA_local", 0.6f, true)});
    EXPECT_EQ(speakerIdentities(), (std::vector<std::string>{"ben", "me"}));
    EXPECT_FALSE(ann->isSpeaking());
    EXPECT_EQ(ann->audioLevel, 0);

    // An empty list is a valid update that silences everybody: it still raises the event, and it
    // resets both the speaking flag and the level.
    inject({});
    EXPECT_TRUE(speakerIdentities().empty());
    for (const std::shared_ptr<Participant> &p :
         {std::shared_ptr<Participant>(ann), std::shared_ptr<Participant>(ben),
          std::shared_ptr<Participant>(room->localParticipant())}) {
        EXPECT_FALSE(p->isSpeaking()) << p->identity();
        EXPECT_EQ(p->audioLevel, 0) << p->identity();
    }
}

// The cases share one room and build on each other, so their order matters. "recording" repeats m1
// from the case before it, which is why it expects no metadata event, and "both" changes m1 to m2
// and true to false at once.
TEST_F(RoomSignalTest, RoomInfoReportsOnlyWhatChanged) {
    struct Case {
        const char *what;
        std::string metadata;
        bool recording;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"same as the join", "m0", false, {}},
        {"metadata", "m1", false, {"RoomMetadataChangedEvent(metadata: m1)"}},
        {"recording", "m1", true, {"RoomRecordingStatusChanged(activeRecording: true)"}},
        {"both",
         "m2",
         false,
         {"RoomMetadataChangedEvent(metadata: m2)",
          "RoomRecordingStatusChanged(activeRecording: false)"}},
    };
    for (const auto &c : cases) {
        // Cleared for each case because the whole list is compared, which also catches an event
        // too many.
        events.clear();
        roomproto::SignalResponse r;
        r.mutable_room_update()->mutable_room()->set_name("room1");
        r.mutable_room_update()->mutable_room()->set_metadata(c.metadata);
        r.mutable_room_update()->mutable_room()->set_active_recording(c.recording);
        server.send(r);
        // The first case expects no event, so there is nothing to wait for by name. The round trip
        // gives the room time to handle the update before the checks.
        ASSERT_TRUE(server.roundTrip());
        EXPECT_EQ(events, c.expected) << c.what;
        EXPECT_EQ(room->metadata(), c.metadata) << c.what;
        EXPECT_EQ(room->isRecording(), c.recording) << c.what;
    }
}

// Quality updates are matched by sid, for the local participant as well as the remote ones.
// PA_nobody belongs to no member, and its entry must not disturb the other three.
TEST_F(RoomSignalTest, ConnectionQualityReachesLocalAndRemoteMembers) {
    roomproto::SignalResponse r;
    auto add = [&](const std::string &sid, roomproto::ConnectionQuality q) {
        auto *u = r.mutable_connection_quality()->add_updates();
        u->set_participant_sid(sid);
        u->set_quality(q);
    };
    add("PA_local", roomproto::EXCELLENT);
    add("PA_a", roomproto::LOST);
    add("PA_b", roomproto::POOR);
    add("PA_nobody", roomproto::GOOD);
    server.send(r);
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(room->localParticipant()->connectionQuality(), ConnectionQuality::excellent);
    EXPECT_EQ(ann->connectionQuality(), ConnectionQuality::lost);
    EXPECT_EQ(ben->connectionQuality(), ConnectionQuality::poor);
}

TEST_F(RoomSignalTest, AnUpdateOfTheLocalIdentityOnlyUpdatesTheLocalParticipant) {
    auto info = participant("PA_local", "me");
    info.set_name("Me Myself");
    // The entry in the join sets no version, so this one is the newer of the two.
    info.set_version(5);
    server.send(FakeRoomServer::participantUpdate({info}));
    ASSERT_TRUE(pumpUntil([&] { return room->localParticipant()->name() == "Me Myself"; }));
    // The name proves that the update was applied. The extra round trip lets a wrongly added
    // remote member or a late event show up before the checks that there is none.
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(room->remoteParticipants().size(), 2u);
    EXPECT_FALSE(room->remoteParticipants().contains("me"));
    EXPECT_EQ(count("ParticipantConnectedEvent"), 0u);
}

struct QualityCase {
    const char *what;
    std::string serverVersion;
    bool warned;
};

// GoogleTest finds this by overload and prints the case's description instead of its raw bytes.
void PrintTo(const QualityCase &c, std::ostream *out) { *out << c.what; }

class RoomQualityTest : public RoomFixture, public ::testing::WithParamInterface<QualityCase> {};

// Sends the same request for a track nobody published to servers of two versions. With 1.9.0 the
// room logs a warning, with 0.15.1 it stays silent. The join differs for each case, so connecting
// happens here and not in a SetUp.
TEST_P(RoomQualityTest, AQualityRequestForAnUnknownTrackIsWarnedUnlessUnsupported) {
    const QualityCase &c = GetParam();
    auto join = joinResponse();
    join.mutable_join()->set_server_version(c.serverVersion);
    connect(join);
    roomproto::SignalResponse r;
    r.mutable_subscribed_quality_update()->set_track_sid("TR_none");
    auto *q = r.mutable_subscribed_quality_update()->add_subscribed_qualities();
    q->set_quality(roomproto::HIGH);
    q->set_enabled(true);
    server.send(r);
    ASSERT_TRUE(server.roundTrip());
    const auto warnings = logs.messages(Level::WARNING);
    // Compares the complete message, so other warnings in the log do not affect the result.
    const bool warned =
        std::find(warnings.begin(), warnings.end(),
                  "Received subscribed quality update for unknown track (TR_none)") !=
        warnings.end();
    EXPECT_EQ(warned, c.warned) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Versions, RoomQualityTest,
                         ::testing::Values(QualityCase{"current server", "1.9.0", true},
                                           QualityCase{"server 0.15.1", "0.15.1", false}));

} // namespace
