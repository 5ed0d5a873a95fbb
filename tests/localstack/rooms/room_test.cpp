// The room's rules without sockets or media: joins and their answers, replacing a participant
// of the same identity, publishing and forwarding, mute, unpublish, data routing, departures
// after the grace, speakers and the end of an empty room. Time runs on the fake clock.

#include "tests/localstack/rooms/room_fakes.h"

#include "testing/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace rooms_test;
using State = roomproto::ParticipantInfo;

// Drives one Room from both sides: signal requests go in through handle, and media happenings are
// raised on the events of a participant's FakeMedia. The results are read from the messages each
// FakeLink collected and from what each FakeMedia was told to forward, stop or deliver. A test has
// to join its participants first, because the sid a join returns is the key for handle as well as
// for media.bySid. Deadlines pass when a test advances the clock, so both sides of a limit can be
// checked exactly.
class RoomTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the clock, the media record and
    // the limits are ready when the room's initializer runs and are still there while the room is
    // destroyed.
    testing_support::FakeClock clock;
    MediaRecord media;
    // Limits not set here keep the defaults of RoomLimits; tests read those from this object
    // instead of repeating numbers. The ones set are low enough to be crossed: a fourth
    // participant or a 2,000-byte payload is too much.
    RoomLimits limits = [] {
        RoomLimits l;
        l.maxParticipants = 3;
        l.departureGraceMs = 5'000;
        l.emptyGraceMs = 10'000;
        l.maxDataPacketBytes = 1'000;
        return l;
    }();
    std::unique_ptr<Room> room = std::make_unique<Room>("r1", limits, media.factory());

    // For joins that must succeed: on a refusal std::get throws and ends the test. Tests that
    // expect a refusal call room->join themselves. The room gets a plain pointer, and the link
    // stays owned by the test.
    std::string join(const std::string &identity, FakeLink &link) {
        auto joined = room->join(claimsFor(identity), &link);
        EXPECT_TRUE(std::holds_alternative<std::string>(joined));
        return std::get<std::string>(joined);
    }

    static roomproto::SignalRequest addTrack(const std::string &cid, roomproto::TrackType type) {
        roomproto::SignalRequest r;
        r.mutable_add_track()->set_cid(cid);
        r.mutable_add_track()->set_type(type);
        r.mutable_add_track()->set_name(type == roomproto::AUDIO ? "microphone" : "camera");
        return r;
    }

    // Publishes one track of `sid` and lets its media arrive; gives the track's sid.
    std::string publish(const std::string &sid, FakeLink &link, const std::string &cid,
                        const std::string &mid, roomproto::TrackType type = roomproto::AUDIO) {
        // The request is handled first because its answer carries the sid the room gave the track;
        // the cid picks that answer out among earlier ones on the same link.
        room->handle(sid, addTrack(cid, type));
        auto published = link.where(
            [&](auto &r) { return r.has_track_published() && r.track_published().cid() == cid; });
        // An ASSERT cannot be used in a function that returns a value, so the test goes on after a
        // failure here and the return below has to cope with an empty list.
        EXPECT_EQ(published.size(), 1u);
        FakeMedia *m = media.bySid.at(sid);
        std::vector<std::pair<std::string, std::string>> sections;
        sections.emplace_back(mid, cid);
        // This ties the mid to the cid, and mediaArrived names just the mid. Each call passes the
        // sections sending now, so a second publish for the same participant would leave the first
        // track out of the list.
        m->events.sendingSections(sections);
        m->events.mediaArrived(mid);
        return published.empty() ? std::string() : published[0].track_published().track().sid();
    }

    // An empty `to` addresses everyone else in the room. claimedSender fills the identity a client
    // could write into its own packet.
    static QByteArray packet(const std::string &payload, std::vector<std::string> to = {},
                             const std::string &claimedSender = "") {
        roomproto::DataPacket p;
        p.set_kind(roomproto::DataPacket_Kind_RELIABLE);
        p.set_participant_identity(claimedSender);
        for (auto &t : to)
            p.add_destination_identities(t);
        p.mutable_user()->set_payload(payload);
        return QByteArray::fromStdString(p.SerializeAsString());
    }
};

TEST_F(RoomTest, AJoinIsAnsweredWithTheRoomTheOthersAndThePingSettings) {
    FakeLink a, b;
    const std::string aSid = join("alice", a);
    const std::string bSid = join("bob", b);

    ASSERT_FALSE(b.sent.empty());
    // The join answer has to be the first message on the new link, ahead of any update.
    ASSERT_TRUE(b.sent[0].has_join());
    const auto &j = b.sent[0].join();
    EXPECT_EQ(j.room().name(), "r1");
    EXPECT_EQ(j.participant().sid(), bSid);
    EXPECT_EQ(j.participant().identity(), "bob");
    EXPECT_EQ(j.participant().name(), "bob name");
    ASSERT_EQ(j.other_participants_size(), 1);
    EXPECT_EQ(j.other_participants(0).sid(), aSid);
    EXPECT_EQ(j.ping_interval(), limits.pingIntervalS);
    EXPECT_EQ(j.ping_timeout(), limits.pingTimeoutS);
    EXPECT_FALSE(j.subscriber_primary());
    ASSERT_EQ(j.enabled_publish_codecs_size(), 2);
    EXPECT_EQ(j.enabled_publish_codecs(1).mime(), "video/VP8");

    // Alice, already present, learns of Bob through one update. Bob gets no update about Alice,
    // since his join answer has listed her.
    const auto updates = a.updatesOf("bob");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].state(), State::ACTIVE);
    EXPECT_TRUE(b.updatesOf("alice").empty());
}

TEST_F(RoomTest, AFullRoomAndATokenWithoutTheJoinGrantAreRefused) {
    FakeLink a, b, c, d;
    join("alice", a);
    join("bob", b);
    join("carol", c);
    auto full = room->join(claimsFor("dave"), &d);
    ASSERT_TRUE(std::holds_alternative<JoinRefusal>(full));
    EXPECT_EQ(std::get<JoinRefusal>(full).status, 403);
    // The refusal is given as the return value alone; nothing is written to the link.
    EXPECT_TRUE(d.sent.empty());
    // The same identity again is no newcomer.
    EXPECT_FALSE(room->admits(claimsFor("carol")).has_value());

    auto noGrant = claimsFor("erin");
    noGrant.grants.roomJoin = false;
    ASSERT_TRUE(room->admits(noGrant).has_value());
    EXPECT_EQ(room->admits(noGrant)->status, 403);
}

TEST_F(RoomTest, ASecondJoinOfAnIdentityReplacesTheFirstOnlyForItself) {
    FakeLink a, b, b2;
    join("alice", a);
    const std::string first = join("bob", b);
    bool firstMediaGone = false;
    // The flag is hooked up before the second join, while the first media object is still in the
    // map.
    media.bySid.at(first)->destroyed = &firstMediaGone;
    // Drops the update of Bob's first join, so the two counted below both come from the
    // replacement.
    a.sent.clear();

    const std::string second = join("bob", b2);

    EXPECT_NE(first, second);
    EXPECT_TRUE(b.closed);
    ASSERT_FALSE(b.sent.empty());
    ASSERT_TRUE(b.sent.back().has_leave());
    EXPECT_EQ(b.sent.back().leave().reason(), roomproto::DUPLICATE_IDENTITY);
    EXPECT_TRUE(firstMediaGone);
    EXPECT_FALSE(a.closed);
    const auto updates = a.updatesOf("bob");
    // The old sid must be reported gone before the new one is reported active. In the reverse
    // order, a client that tracks people by identity would end up with Bob absent.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].sid(), first);
    EXPECT_EQ(updates[0].state(), State::DISCONNECTED);
    EXPECT_EQ(updates[1].sid(), second);
    EXPECT_EQ(updates[1].state(), State::ACTIVE);
    EXPECT_EQ(room->identities(), (std::vector<std::string>{"alice", "bob"}));
}

TEST_F(RoomTest, PublishedMediaIsForwardedToEveryoneElseAndToALateJoiner) {
    FakeLink a, b, c;
    const std::string aSid = join("alice", a);
    const std::string bSid = join("bob", b);
    const std::string track = publish(aSid, a, "cid-mic", "0");

    // Bob was in the room before the track existed, so publishing starts his forwarding. Alice
    // must not receive her own track back.
    EXPECT_EQ(media.bySid.at(bSid)->forwarded, std::vector<std::string>{track});
    EXPECT_TRUE(media.bySid.at(aSid)->forwarded.empty());
    const auto seen = b.updatesOf("alice");
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back().tracks_size(), 1);
    EXPECT_EQ(seen.back().tracks(0).sid(), track);
    EXPECT_EQ(seen.back().tracks(0).mime_type(), "audio/opus");

    const std::string cSid = join("carol", c);
    // Carol joins after the publish and no further media event is raised, so the join itself has
    // to start forwarding and list the track in its answer.
    EXPECT_EQ(media.bySid.at(cSid)->forwarded, std::vector<std::string>{track});
    ASSERT_EQ(c.sent[0].join().other_participants_size(), 2);
    EXPECT_EQ(c.sent[0].join().other_participants(0).tracks_size(), 1);
}

TEST_F(RoomTest, MediaArrivingBeforeTheTrackIsAnnouncedIsForwardedOnceItIs) {
    FakeLink a, b;
    const std::string aSid = join("alice", a);
    const std::string bSid = join("bob", b);
    FakeMedia *am = media.bySid.at(aSid);
    // The section names a cid that no track has yet, so nothing can be forwarded at this point.
    am->events.sendingSections({{"1", "cid-cam"}});
    am->events.mediaArrived("1");
    EXPECT_TRUE(media.bySid.at(bSid)->forwarded.empty());

    // The arrival is not raised again: the room has to remember it and match it to the announced
    // track by cid.
    room->handle(aSid, addTrack("cid-cam", roomproto::VIDEO));
    EXPECT_EQ(media.bySid.at(bSid)->forwarded.size(), 1u);
}

TEST_F(RoomTest, MuteReachesTheOthersAndAnUnknownTrackChangesNothing) {
    FakeLink a, b;
    const std::string aSid = join("alice", a);
    join("bob", b);
    const std::string track = publish(aSid, a, "cid-mic", "0");
    b.sent.clear();

    roomproto::SignalRequest unknown;
    unknown.mutable_mute()->set_sid("TR_nothing");
    unknown.mutable_mute()->set_muted(true);
    room->handle(aSid, unknown);
    // Not even an update with unchanged state may go out.
    EXPECT_TRUE(b.sent.empty());

    roomproto::SignalRequest mute;
    mute.mutable_mute()->set_sid(track);
    mute.mutable_mute()->set_muted(true);
    room->handle(aSid, mute);
    const auto updates = b.updatesOf("alice");
    // The mute is sent as a participant update that carries the track with its new state.
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0].tracks_size(), 1);
    EXPECT_TRUE(updates[0].tracks(0).muted());
}

TEST_F(RoomTest, ASectionThatStopsSendingUnpublishesItsTrack) {
    FakeLink a, b;
    const std::string aSid = join("alice", a);
    const std::string bSid = join("bob", b);
    const std::string track = publish(aSid, a, "cid-mic", "0");

    // An empty list says that section 0 no longer sends, which ends the track published from it.
    media.bySid.at(aSid)->events.sendingSections({});

    EXPECT_EQ(media.bySid.at(bSid)->stopped, std::vector<std::string>{track});
    // The publisher is told by a message of its own, while the others see an update whose track
    // list is empty.
    auto gone = a.where([](auto &r) { return r.has_track_unpublished(); });
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].track_unpublished().track_sid(), track);
    EXPECT_EQ(b.updatesOf("alice").back().tracks_size(), 0);
}

TEST_F(RoomTest, DataGoesToTheOthersOrTheNamedOnesStampedWithTheRealSender) {
    FakeLink a, b, c;
    const std::string aSid = join("alice", a);
    const std::string bSid = join("bob", b);
    const std::string cSid = join("carol", c);
    FakeMedia *am = media.bySid.at(aSid);

    // Of these four packets Bob gets the first, and Carol the first and second. The third does not
    // parse and the fourth, with 2,000 bytes of payload, is over the limit of 1,000, so both are
    // dropped. The first also claims a false sender, which the room must overwrite.
    am->events.data(packet("to all", {}, "mallory"), true);
    am->events.data(packet("to carol", {"carol"}), false);
    am->events.data(QByteArray("\xff\xff\xff not a packet", 17), true);
    am->events.data(packet(std::string(2'000, 'x')), true);

    ASSERT_EQ(media.bySid.at(bSid)->data.size(), 1u);
    ASSERT_EQ(media.bySid.at(cSid)->data.size(), 2u);
    EXPECT_TRUE(am->data.empty());
    roomproto::DataPacket got;
    ASSERT_TRUE(got.ParseFromString(media.bySid.at(bSid)->data[0].first.toStdString()));
    EXPECT_EQ(got.user().payload(), "to all");
    EXPECT_EQ(got.participant_identity(), "alice");
    EXPECT_EQ(got.participant_sid(), aSid);
    // The flag passed to events.data reaches the receiver unchanged, true here and false for
    // Carol's packet, although packet() marks both as RELIABLE inside the message.
    EXPECT_TRUE(media.bySid.at(bSid)->data[0].second);
    ASSERT_TRUE(got.ParseFromString(media.bySid.at(cSid)->data[1].first.toStdString()));
    EXPECT_EQ(got.user().payload(), "to carol");
    EXPECT_FALSE(media.bySid.at(cSid)->data[1].second);
}

TEST_F(RoomTest, ALostConnectionDepartsAfterTheGraceUnlessItResumes) {
    FakeLink a, b, b2;
    join("alice", a);
    const std::string bSid = join("bob", b);

    room->connectionLost(bSid, &b);
    // At 4,999 of 5,000 ms the participant still counts and can be resumed on another link.
    clock.advance(limits.departureGraceMs - 1);
    EXPECT_EQ(room->participantCount(), 2u);
    ASSERT_TRUE(room->resume(bSid, "bob", &b2));
    ASSERT_FALSE(b2.sent.empty());
    EXPECT_TRUE(b2.sent.back().has_reconnect());
    // Far past the first deadline Bob is still there, so resuming has cancelled the departure.
    clock.advance(limits.departureGraceMs * 2);
    EXPECT_EQ(room->participantCount(), 2u);
    // The sid alone is not enough; the identity must belong to it.
    EXPECT_FALSE(room->resume(bSid, "alice", &b2));

    room->connectionLost(bSid, &b2);
    // A new loss starts a full grace again, and exactly 5,000 ms is enough to end it. After that
    // the sid can no longer be resumed.
    clock.advance(limits.departureGraceMs);
    EXPECT_EQ(room->identities(), std::vector<std::string>{"alice"});
    const auto updates = a.updatesOf("bob");
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().state(), State::DISCONNECTED);
    EXPECT_FALSE(room->resume(bSid, "bob", &b2));
}

TEST_F(RoomTest, ALeaveIsAnsweredAndTheOthersSeeIt) {
    FakeLink a, b;
    join("alice", a);
    const std::string bSid = join("bob", b);
    roomproto::SignalRequest leave;
    leave.mutable_leave()->set_reason(roomproto::CLIENT_INITIATED);
    room->handle(bSid, leave);

    // The clock is not advanced: a leave that was asked for takes effect at once, without the
    // grace of a lost connection, and its reason is passed on to the others.
    EXPECT_TRUE(b.closed);
    ASSERT_TRUE(b.sent.back().has_leave());
    EXPECT_EQ(b.sent.back().leave().action(), roomproto::LeaveRequest::DISCONNECT);
    EXPECT_EQ(a.updatesOf("bob").back().state(), State::DISCONNECTED);
    EXPECT_EQ(a.updatesOf("bob").back().disconnect_reason(), roomproto::CLIENT_INITIATED);
}

TEST_F(RoomTest, AFailedMediaSideEndsThatParticipantOnly) {
    FakeLink a, b;
    const std::string aSid = join("alice", a);
    const std::string bSid = join("bob", b);
    // A media failure gets no grace either, and the participant is told why before the link
    // closes.
    media.bySid.at(bSid)->events.failed("the offer was not answered");
    EXPECT_TRUE(b.closed);
    EXPECT_EQ(b.sent.back().leave().reason(), roomproto::MEDIA_FAILURE);
    EXPECT_FALSE(a.closed);
    EXPECT_EQ(room->identities(), std::vector<std::string>{"alice"});
    (void)aSid;
}

TEST_F(RoomTest, SpeakersFollowTheAudioLevelsAndMute) {
    FakeLink a, b;
    const std::string aSid = join("alice", a);
    join("bob", b);
    const std::string track = publish(aSid, a, "cid-mic", "0");
    // Filters everything Bob was sent on each call, so the counts below add up over the whole
    // test.
    auto speakers = [&] { return b.where([](auto &r) { return r.has_speakers_changed(); }); };

    // Levels are reported by mid, so this has to be the section the track was published from. The
    // message follows at the next speaker interval, not with the level itself.
    media.bySid.at(aSid)->events.audioLevel("0", 0.3);
    clock.advance(limits.speakerIntervalMs);
    ASSERT_EQ(speakers().size(), 1u);
    ASSERT_EQ(speakers()[0].speakers_changed().speakers_size(), 1);
    EXPECT_EQ(speakers()[0].speakers_changed().speakers(0).sid(), aSid);
    EXPECT_TRUE(speakers()[0].speakers_changed().speakers(0).active());
    clock.advance(limits.speakerIntervalMs * 3);
    EXPECT_EQ(speakers().size(), 1u) << "no change, no message";

    roomproto::SignalRequest mute;
    mute.mutable_mute()->set_sid(track);
    mute.mutable_mute()->set_muted(true);
    room->handle(aSid, mute);
    // The level is as loud as before, so it is the mute that ends the speaking. The change is sent
    // as an entry with active false, not as an empty list.
    media.bySid.at(aSid)->events.audioLevel("0", 0.3);
    clock.advance(limits.speakerIntervalMs);
    ASSERT_EQ(speakers().size(), 2u);
    ASSERT_EQ(speakers()[1].speakers_changed().speakers_size(), 1);
    EXPECT_FALSE(speakers()[1].speakers_changed().speakers(0).active());
}

TEST_F(RoomTest, AnEmptyRoomEndsAfterItsGrace) {
    int ended = 0;
    room->onEmpty = [&] { ++ended; };
    FakeLink a;
    const std::string aSid = join("alice", a);
    // Twice the grace passes with someone present, which must not count towards the end of the
    // room.
    clock.advance(limits.emptyGraceMs * 2);
    EXPECT_EQ(ended, 0);
    roomproto::SignalRequest leave;
    leave.mutable_leave();
    room->handle(aSid, leave);
    // The grace runs from the last departure: nothing at 9,999 ms, one call at 10,000.
    clock.advance(limits.emptyGraceMs - 1);
    EXPECT_EQ(ended, 0);
    clock.advance(1);
    EXPECT_EQ(ended, 1);
}

TEST_F(RoomTest, PingsAreAnsweredAndTrackSettingsPauseForwarding) {
    FakeLink a;
    const std::string aSid = join("alice", a);
    roomproto::SignalRequest ping;
    ping.mutable_ping_req()->set_timestamp(1234);
    room->handle(aSid, ping);
    ASSERT_TRUE(a.sent.back().has_pong_resp());
    EXPECT_EQ(a.sent.back().pong_resp().last_ping_timestamp(), 1234);

    roomproto::SignalRequest settings;
    // No such track was published; the setting is still passed to the media of the participant who
    // asked, under the given sid.
    settings.mutable_track_setting()->add_track_sids("TR_x");
    settings.mutable_track_setting()->set_disabled(true);
    room->handle(aSid, settings);
    EXPECT_TRUE(media.bySid.at(aSid)->paused.at("TR_x"));
}

} // namespace
