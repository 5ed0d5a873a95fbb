/*
 * Feeds server descriptions to participants and compares the resulting state with the events that
 * come out. A test builds a ParticipantInfo with a version, creates the participant from it and
 * applies further infos through update, which also delivers the queued events so that counts can
 * be read at once. Received media is attached through addSubscribedMediaTrack, before or after the
 * publication it belongs to is known. Tables without a fixture cover the stream id and map helpers
 * at the start, and at the end the event families that decide where an event may travel.
 */
#include "tests/roomwire/participant/participant_fixture.h"

using testing_support::pumpUntil;

namespace {

// Only the first bar counts: "PA_1|TR_2|x" gives "PA_1" and "TR_2|x". Without a bar the whole id
// is the participant part and the track part is empty.
TEST(ParticipantSupport, UnpackStreamIdSplitsAtTheFirstBar) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"PA_1|TR_2", "PA_1", "TR_2"},
        {"PA_1|TR_2|x", "PA_1", "TR_2|x"},
        {"PA_1", "PA_1", ""},
        {"|TR", "", "TR"},
        {"", "", ""},
    };
    for (const auto &[id, participant, track] : cases) {
        const auto [p, t] = roomwire::unpackStreamId(id);
        EXPECT_EQ(p, participant) << id;
        EXPECT_EQ(t, track) << id;
    }
}

// A removed key comes with its previous value, a changed key with its new value, an added key
// with its value.
TEST(ParticipantSupport, MapDiffTellsRemovedChangedAndAddedKeys) {
    // Maps are compared key by key at depth, so changing y from 2 to 3 inside m reports y alone
    // and leaves out x. Lists are compared as a whole, so a new order reports the full new list. A
    // removed map is reported through its contents, which is why dropping an empty one leaves no
    // trace.
    const std::vector<std::tuple<const char *, const char *, const char *>> cases = {
        {R"({"a":"1","b":"2"})", R"({"a":"1","c":"3"})", R"({"b":"2","c":"3"})"},
        {R"({"a":"1"})", R"({"a":"2"})", R"({"a":"2"})"},
        {R"({"a":"1"})", R"({})", R"({"a":"1"})"},
        {R"({"m":{"x":1},"n":"2"})", R"({"n":"2"})", R"({"m":{"x":1}})"},
        {R"({"m":{}})", R"({})", R"({})"},
        {R"({})", R"({"a":"1"})", R"({"a":"1"})"},
        {R"({"a":"1"})", R"({"a":"1"})", R"({})"},
        {R"({"m":{"x":1,"y":2}})", R"({"m":{"x":1,"y":3}})", R"({"m":{"y":3}})"},
        {R"({"m":{"x":1}})", R"({"m":{"x":1}})", R"({})"},
        {R"({"l":[1,2]})", R"({"l":[2,1]})", R"({"l":[2,1]})"},
    };
    // The results are compared as text, so the string "3" and the number 3 would count as
    // different.
    for (const auto &[oldText, newText, diff] : cases)
        EXPECT_EQ(roomwire::mapDiff(kit::Value::parse(oldText), kit::Value::parse(newText)).dump(),
                  diff)
            << oldText << " -> " << newText;
}

class ParticipantTest : public ParticipantFixture {
public:
    void SetUp() override {
        ParticipantFixture::SetUp();
        connect();
    }

    // The version is a parameter because updates are accepted or refused by it. The info carries
    // no tracks: applied as it is, it tells the participant that its earlier tracks are gone.
    static roomproto::ParticipantInfo info(std::uint32_t version) {
        roomproto::ParticipantInfo i;
        i.set_sid("PA_r");
        i.set_identity("peer");
        i.set_name("Peer");
        i.set_version(version);
        i.set_state(roomproto::ParticipantInfo::ACTIVE);
        return i;
    }

    // Returns a pointer into the info's own list, so the caller can set more fields, such as
    // muted, before the info is used.
    static roomproto::TrackInfo *addTrack(roomproto::ParticipantInfo &i, const std::string &sid,
                                          roomproto::TrackType type,
                                          roomproto::TrackSource source) {
        auto *t = i.add_tracks();
        t->set_sid(sid);
        t->set_type(type);
        t->set_source(source);
        return t;
    }

    std::shared_ptr<roomwire::RemoteParticipant> makeRemote(roomproto::ParticipantInfo i) {
        auto result =
            testing_support::runTask(roomwire::RemoteParticipant::createFromInfo(i, *room));
        participants.push_back(result.participant);
        // The flush has to come before the clear; otherwise events still queued from the creation
        // would arrive later and be counted with the test's own.
        testing_support::FakeClock::flush();
        roomEvents.clear();
        return result.participant;
    }

    // Returns whether the info was applied, which is false for an outdated version. The flush
    // delivers the events before the caller counts them.
    bool update(const std::shared_ptr<roomwire::Participant> &p, roomproto::ParticipantInfo i) {
        const bool applied = testing_support::runTask(p->updateFromInfo(std::move(i)));
        testing_support::FakeClock::flush();
        return applied;
    }
};

TEST_F(ParticipantTest, AnOlderVersionIsIgnoredAndAnEqualOneApplied) {
    auto p = makeRemote(info(5));
    auto older = info(4);
    older.set_name("Old");
    // Version 4 is below the 5 already held, so the whole info is dropped, its new name included.
    EXPECT_FALSE(update(p, older));
    EXPECT_EQ(p->name(), "Peer");
    EXPECT_TRUE(roomEvents.empty());

    auto same = info(5);
    same.set_name("Renamed");
    // An equal version passes, so 5 after 5 still brings the new name.
    EXPECT_TRUE(update(p, same));
    EXPECT_EQ(p->name(), "Renamed");
    EXPECT_EQ(roomCount("ParticipantNameUpdatedEvent"), 1u);
}

TEST_F(ParticipantTest, MetadataAttributesAndStateReportOnlyChanges) {
    auto first = info(1);
    first.set_metadata("m1");
    (*first.mutable_attributes())["a"] = "1";
    (*first.mutable_attributes())["b"] = "2";
    auto p = makeRemote(first);
    EXPECT_EQ(p->metadata(), "m1");
    EXPECT_EQ(p->state(), roomwire::ParticipantState::active);

    // Sets no metadata and leaves out b, so this one update clears a text, removes a key, adds
    // another and changes the state.
    auto second = info(2);
    (*second.mutable_attributes())["a"] = "1";
    (*second.mutable_attributes())["c"] = "3";
    second.set_state(roomproto::ParticipantInfo::DISCONNECTED);
    EXPECT_TRUE(update(p, second));
    EXPECT_EQ(roomCount("ParticipantMetadataUpdatedEvent"), 0u) << "empty metadata never reports";
    // The stored text is replaced although no event tells of it.
    EXPECT_EQ(p->metadata(), "");
    ASSERT_EQ(roomCount("ParticipantAttributesChanged"), 1u);
    // b was removed and comes with its old value, c is new, and the unchanged a is absent. Reading
    // index 0 also pins that the attributes are reported before the state.
    EXPECT_NE(roomEvents[0].find(R"({"b":"2","c":"3"})"), std::string::npos) << roomEvents[0];
    EXPECT_EQ(roomCount("ParticipantStateUpdatedEvent"), 1u);
    EXPECT_EQ(p->attributes(), (std::map<std::string, std::string>{{"a", "1"}, {"c", "3"}}));
}

TEST_F(ParticipantTest, TheLocalParticipantReportsARightsChangeOnce) {
    auto local = makeLocal();
    testing_support::FakeClock::flush();
    // makeLocal does not drop the events of the creation as makeRemote does, so it is done here.
    roomEvents.clear();
    roomproto::ParticipantInfo i;
    i.set_sid("PA_local");
    i.set_identity("me");
    i.set_name("Me");
    i.mutable_permission()->set_can_publish(true);
    i.mutable_permission()->add_can_publish_sources(roomproto::MICROPHONE);
    EXPECT_TRUE(update(local, i));
    // Neither this info nor makeLocal's sets a version, so both read as 0 and the repeat is
    // applied. Its rights equal those already held, so no second event follows.
    EXPECT_TRUE(update(local, i));
    EXPECT_EQ(roomCount("ParticipantPermissionsUpdatedEvent"), 1u);
    EXPECT_TRUE(local->permissions().canPublish);

    // A remote participant keeps its rights silently.
    auto remote = makeRemote(info(1));
    auto r = info(2);
    r.mutable_permission()->set_can_subscribe(true);
    EXPECT_TRUE(update(remote, r));
    EXPECT_TRUE(remote->permissions().canSubscribe);
    // Zero, not one, because makeRemote cleared the earlier event of the local participant.
    EXPECT_EQ(roomCount("ParticipantPermissionsUpdatedEvent"), 0u);
}

TEST_F(ParticipantTest, PublicationsFollowTheTrackListAndSourceLookUp) {
    auto first = info(1);
    addTrack(first, "TR_cam", roomproto::VIDEO, roomproto::UNKNOWN);
    addTrack(first, "TR_mic", roomproto::AUDIO, roomproto::MICROPHONE)->set_muted(true);
    // Created without makeRemote because the test needs the list of new publications and the
    // events of the creation, which makeRemote would discard.
    auto created =
        testing_support::runTask(roomwire::RemoteParticipant::createFromInfo(first, *room));
    auto p = created.participant;
    participants.push_back(p);
    EXPECT_EQ(created.newPublications.size(), 2u);
    testing_support::FakeClock::flush();
    EXPECT_EQ(roomCount("TrackPublishedEvent"), 0u) << "the room announces a new participant's";

    // TR_cam was announced with an unknown source; as a video track it is still found as the
    // camera.
    EXPECT_EQ(p->getTrackPublicationBySource(roomwire::TrackSource::camera)->sid(), "TR_cam");
    EXPECT_EQ(p->getTrackPublicationBySource(roomwire::TrackSource::microphone)->sid(), "TR_mic");
    EXPECT_FALSE(p->getTrackPublicationBySource(roomwire::TrackSource::screenShareAudio));
    // Asking for the unknown source finds nothing, even though TR_cam was announced with it.
    EXPECT_FALSE(p->getTrackPublicationBySource(roomwire::TrackSource::unknown));
    // The one audio publication was announced as muted, and the video track does not change the
    // result.
    EXPECT_TRUE(p->isMuted());

    roomEvents.clear();
    // The list replaces the old one: TR_scr is new, while TR_cam and TR_mic are missing from it,
    // which makes one published and two unpublished events.
    auto second = info(2);
    addTrack(second, "TR_scr", roomproto::VIDEO, roomproto::SCREEN_SHARE);
    EXPECT_TRUE(update(p, second));
    EXPECT_EQ(roomCount("TrackPublishedEvent"), 1u);
    EXPECT_EQ(roomCount("TrackUnpublishedEvent"), 2u);
    ASSERT_EQ(p->trackPublications().size(), 1u);
    EXPECT_TRUE(p->isMuted()) << "no audio publication";

    auto bad = info(3);
    addTrack(bad, "TR_data", roomproto::DATA, roomproto::UNKNOWN);
    // Calls the participant directly; runTask passes the task's exception on to EXPECT_THROW. A
    // data track in the list makes the update fail.
    EXPECT_THROW(testing_support::runTask(p->updateFromInfo(bad)),
                 roomwire::UnexpectedStateException);
}

TEST_F(ParticipantTest, ADroppedSubscribedTrackIsUnsubscribedThenUnpublished) {
    auto first = info(1);
    addTrack(first, "TR_mic", roomproto::AUDIO, roomproto::MICROPHONE);
    auto p = makeRemote(first);
    auto media =
        std::make_shared<testing_support::FakeTrack>(rtc->script, "m1", webrtc::MediaKind::audio);
    // The stream id joins the participant's and the track's sid with a bar, the form
    // unpackStreamId takes apart.
    auto stream = std::make_shared<testing_support::FakeStream>(
        rtc->script, "PA_r|TR_mic", std::vector<webrtc::TrackPtr>{media});
    testing_support::runTask(p->addSubscribedMediaTrack(media, stream, "TR_mic", nullptr));
    // Held here because the participant lets go of both during the update, and their disposal is
    // checked afterwards.
    auto pub = p->remotePublication("TR_mic");
    auto track = pub->track();
    ASSERT_TRUE(track);
    testing_support::FakeClock::flush();
    roomEvents.clear();

    // info(2) lists no tracks, so the microphone is dropped.
    EXPECT_TRUE(update(p, info(2)));
    ASSERT_EQ(roomEvents.size(), 2u);
    // The order is part of the contract: listeners hear that the media is gone before they hear
    // that its publication is.
    EXPECT_EQ(roomEvents[0].rfind("TrackUnsubscribedEvent", 0), 0u);
    EXPECT_EQ(roomEvents[1].rfind("TrackUnpublishedEvent", 0), 0u);
    EXPECT_TRUE(pub->isDisposed());
    EXPECT_TRUE(track->isDisposed());
}

TEST_F(ParticipantTest, AReceivedTrackWaitsTenSecondsForItsPublication) {
    auto p = makeRemote(info(1));
    auto media =
        std::make_shared<testing_support::FakeTrack>(rtc->script, "m1", webrtc::MediaKind::video);
    // Started, not awaited: no publication named TR_v exists yet, so the call waits for one.
    auto early = start(p->addSubscribedMediaTrack(media, nullptr, "TR_v", nullptr));
    clock.advance(3'000);
    EXPECT_FALSE(early->done);
    auto later = info(2);
    // Arrives after 3 of the 10 seconds and is muted from the start, so the flag has to pass from
    // the publication to the media that was waiting.
    addTrack(later, "TR_v", roomproto::VIDEO, roomproto::CAMERA)->set_muted(true);
    EXPECT_TRUE(update(p, later));
    ASSERT_TRUE(pumpUntil([&] { return early->done; }));
    ASSERT_FALSE(early->error) << kit::describe(early->error);
    auto pub = p->remotePublication("TR_v");
    ASSERT_TRUE(pub->track());
    EXPECT_TRUE(pub->track()->muted()) << "the server's flag reaches the track that arrives";
    EXPECT_EQ(pub->track()->sid, "TR_v");
    EXPECT_EQ(roomCount("TrackSubscribedEvent"), 1u);
    // The flag is taken over as the initial state and not announced as a change.
    EXPECT_EQ(roomCount("TrackMutedEvent"), 0u);

    // No info ever names TR_x, so this wait runs to its limit: pending at 9999 ms, ended at 10000.
    auto never = start(p->addSubscribedMediaTrack(media, nullptr, "TR_x", nullptr));
    clock.advance(9'999);
    testing_support::pumpFor(5);
    EXPECT_FALSE(never->done);
    clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return never->done; }));
    // Rethrown so that the fields can be read. An exception of another type is not caught here and
    // fails the test.
    try {
        std::rethrow_exception(never->error);
    } catch (const roomwire::TrackSubscriptionExceptionEvent &e) {
        EXPECT_EQ(e.reason, roomwire::TrackSubscribeFailReason::notTrackMetadataFound);
        EXPECT_EQ(e.sid, "TR_x");
    }
}

TEST_F(ParticipantTest, SpeakingAndQualityReportChangesOnTheirEmitters) {
    auto p = makeRemote(info(1));
    // Collects from the participant's own emitter, while roomEvents collects from the room's;
    // comparing the two shows where each event went.
    std::vector<std::string> own;
    auto listener = p->createListener();
    listener->listen([&](const roomwire::ParticipantEvent &e) { own.push_back(e.toString()); });
    int notified = 0;
    // A plain change callback, told that something changed but not what.
    p->addListener([&] { ++notified; });
    p->setIsSpeaking(true);
    // Each setter is called twice with the same value; the repeat must produce neither an event
    // nor a callback.
    p->setIsSpeaking(true);
    p->updateConnectionQuality(roomwire::ConnectionQuality::good);
    p->updateConnectionQuality(roomwire::ConnectionQuality::good);
    testing_support::FakeClock::flush();
    // One for speaking and one for quality. Only the quality change also reaches the room.
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].rfind("SpeakingChangedEvent", 0), 0u);
    EXPECT_EQ(roomCount("SpeakingChangedEvent"), 0u) << "speaking stays on the participant";
    EXPECT_EQ(roomCount("ParticipantConnectionQualityUpdatedEvent"), 1u);
    EXPECT_EQ(notified, 2);
    // TearDown disposes only the room's listener, and this one writes to a local vector, so it is
    // ended before the vector goes out of scope.
    testing_support::runTask(listener->dispose());
}

} // namespace

namespace {

// Which emitters an event may travel on is decided by its kinds.
TEST(ParticipantEventKinds, RoomAndParticipantFamiliesAsCatalogued) {
    using namespace roomwire;
    // The two flags say whether the event belongs to the room family and to the participant
    // family. The objects are built with null participants, so naming an event must work without
    // one.
    const std::vector<std::tuple<const char *, std::shared_ptr<const RoomwireEvent>, bool, bool>>
        cases = {
            {"ParticipantConnectedEvent", std::make_shared<ParticipantConnectedEvent>(nullptr),
             true, false},
            {"ActiveSpeakersChangedEvent",
             std::make_shared<ActiveSpeakersChangedEvent>(
                 std::vector<std::shared_ptr<Participant>>{}),
             true, false},
            {"SpeakingChangedEvent", std::make_shared<SpeakingChangedEvent>(nullptr, true), false,
             true},
            {"TrackSubscribedEvent",
             std::make_shared<TrackSubscribedEvent>(nullptr, nullptr, nullptr), true, true},
            {"TrackMutedEvent", std::make_shared<TrackMutedEvent>(nullptr, nullptr), true, true},
            {"LocalTrackPublishedEvent",
             std::make_shared<LocalTrackPublishedEvent>(nullptr, nullptr), true, true},
            {"TrackSubscriptionExceptionEvent",
             std::make_shared<TrackSubscriptionExceptionEvent>(
                 nullptr, "TR_1", TrackSubscribeFailReason::unsupportedTrackType),
             true, true},
        };
    for (const auto &[name, event, room, participant] : cases) {
        // A dynamic_cast of a pointer gives null when the object is not of that family, which
        // turns membership into a bool.
        EXPECT_EQ(dynamic_cast<const RoomEvent *>(event.get()) != nullptr, room) << name;
        EXPECT_EQ(dynamic_cast<const ParticipantEvent *>(event.get()) != nullptr, participant)
            << name;
        // The opening bracket is part of the comparison, so a longer name with the same beginning
        // does not pass.
        EXPECT_EQ(event->toString().rfind(std::string(name) + "(", 0), 0u) << event->toString();
    }
    // Pins the full text once: a missing participant prints as null and the reason is written with
    // its type name.
    EXPECT_EQ(TrackSubscriptionExceptionEvent(nullptr, "TR_1",
                                              TrackSubscribeFailReason::notTrackMetadataFound)
                  .toString(),
              "TrackSubscriptionExceptionEvent(participant: null, sid: TR_1, reason: "
              "TrackSubscribeFailReason.notTrackMetadataFound)");
}

} // namespace
