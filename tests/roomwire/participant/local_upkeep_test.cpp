/*
 * Checks what a local participant does with publications it already has: publishing them again,
 * unpublishing them, correcting the server's mute flag and sending subscription permissions. Each
 * test starts with a connected engine and a fresh participant; publishMic and publishCamera take a
 * track through the whole publish, answer included. Later calls are judged by the requests the
 * server received, the stop counts of the captured tracks and the room's events. Captured tracks
 * are indexed in order of capture, so a microphone published first is at 0 and the camera after it
 * at 1.
 */
#include "tests/roomwire/participant/participant_fixture.h"

#include "roomwire/src/track/local_audio_track.h"
#include "roomwire/src/track/local_video_track.h"
#include "roomwire/src/track/video_encodings.h"

using roomproto::SignalRequest;
using testing_support::pumpUntil;

namespace {

class LocalUpkeepTest : public ParticipantFixture {
public:
    void SetUp() override {
        // Has to run first, since it creates the room that makeLocal hands to the participant.
        ParticipantFixture::SetUp();
        connect();
        local = makeLocal();
    }

    // Returns null if the switch-on gave no value. A failed ASSERT inside finish leaves only
    // finish, so this helper still runs on to its return.
    std::shared_ptr<roomwire::LocalTrackPublication> publishMic(const std::string &sid) {
        auto out = startValue(local->setMicrophoneEnabled(true));
        answerAddTrack(sid);
        finish(out);
        return out->value.value_or(nullptr);
    }
    std::shared_ptr<roomwire::LocalTrackPublication> publishCamera(const std::string &sid) {
        auto out = startValue(local->setCameraEnabled(true));
        answerAddTrack(sid);
        finish(out);
        return out->value.value_or(nullptr);
    }
    // Settles first so that frames under way are counted. The result covers the whole connection,
    // not just the time since the last call.
    std::vector<roomproto::MuteTrackRequest> mutes() {
        settle();
        std::vector<roomproto::MuteTrackRequest> out;
        for (const auto &r : requests(SignalRequest::kMute))
            out.push_back(r.mute());
        return out;
    }

    // The fixture's participants list holds it too and disposes it in TearDown.
    std::shared_ptr<roomwire::LocalParticipant> local;
};

// A re-publish that fails part-way keeps the tracks it could not publish reachable, so their
// devices are released with the participant; the replaced publications fall silent.
TEST_F(LocalUpkeepTest, ARePublishFailingPartWayKeepsTheRestAndReportsTheFailure) {
    auto mic = publishMic("TR_mic");
    auto camera = publishCamera("TR_cam");
    ASSERT_TRUE(mic && camera);
    auto cameraMedia = rtc->capturedTracks.at(1);

    auto out = start(local->rePublishAllTracks());
    // The first two publishes made two requests, so the microphone's new request is the third and
    // the camera's the fourth, the count awaited next.
    answerAddTrack("TR_mic2");
    // The camera's answer never comes.
    ASSERT_TRUE(pumpUntil([&] { return requests(SignalRequest::kAddTrack).size() == 4; }));
    clock.advance(10'000);
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    ASSERT_TRUE(out->error) << "the failure reaches the room";
    EXPECT_EQ(kit::describe(out->error),
              "Roomwire Exception: [TrackPublishException] Failed to publish track");

    std::vector<std::string> sids;
    for (const auto &p : local->trackPublications())
        sids.push_back(p->sid());
    // The microphone shows its new sid, while the camera, whose answer was missing, is still
    // listed under its old one.
    EXPECT_EQ(sids, (std::vector<std::string>{"TR_mic2", "TR_cam"}));

    testing_support::FakeClock::flush();
    // Queued events are delivered and then dropped, so the mute count below starts from zero.
    roomEvents.clear();
    auto off = startValue(local->setMicrophoneEnabled(false));
    finish(off);
    const auto sent = mutes();
    ASSERT_EQ(sent.size(), 1u) << "the dropped publication no longer speaks for the track";
    EXPECT_EQ(sent[0].sid(), "TR_mic2");
    EXPECT_TRUE(pumpUntil([&] { return roomCount("TrackMutedEvent") >= 1; }));
    // A second mute event could come slightly after the first, so the loop runs on before the
    // exact count.
    testing_support::pumpFor(5);
    EXPECT_EQ(roomCount("TrackMutedEvent"), 1u);

    EXPECT_EQ(cameraMedia->stopCount, 0);
    // TearDown disposes the same participant again, so dispose has to bear a second call.
    testing_support::runTask(local->dispose());
    EXPECT_EQ(cameraMedia->stopCount, 1) << "the camera is released with the participant";
}

TEST_F(LocalUpkeepTest, RePublishingGivesEveryTrackANewPublicationInOrder) {
    publishMic("TR_mic");
    publishCamera("TR_cam");
    auto out = start(local->rePublishAllTracks());
    // Answers go to requests in order of arrival, so these two sids also pin that the microphone
    // is published again before the camera.
    answerAddTrack("TR_mic2");
    answerAddTrack("TR_cam2");
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    ASSERT_FALSE(out->error) << kit::describe(out->error);
    const auto info = local->publishedTracksInfo();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].track().sid(), "TR_mic2");
    // The cid is still the id of the first capture: publishing again reuses the running media and
    // opens no new device.
    EXPECT_EQ(info[0].cid(), rtc->capturedTracks.at(0)->id());
    EXPECT_EQ(info[1].track().sid(), "TR_cam2");
    EXPECT_EQ(rtc->capturedTracks.at(0)->stopCount, 0) << "the tracks keep running";
}

TEST_F(LocalUpkeepTest, TheServersMuteFlagIsSetBackToTheLocalOne) {
    publishMic("TR_mic");
    roomproto::ParticipantInfo info;
    info.set_sid("PA_local");
    info.set_identity("me");
    info.set_name("Me");
    auto *t = info.add_tracks();
    t->set_sid("TR_mic");
    t->set_type(roomproto::AUDIO);
    // Contradicts the local state, as the microphone was just published unmuted. The sid, identity
    // and name match makeLocal's, so the track is the only news.
    t->set_muted(true);
    EXPECT_TRUE(testing_support::runTask(local->updateFromInfo(info)));
    const auto sent = mutes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sid(), "TR_mic");
    // The correction is itself a mute request, carrying false; the local flag stays as it was.
    EXPECT_FALSE(sent[0].muted());
    EXPECT_FALSE(local->getTrackPublicationBySid("TR_mic")->muted());
}

TEST_F(LocalUpkeepTest, UnpublishingACameraRemovesItsBackupSenderToo) {
    auto camera = publishCamera("TR_cam");
    auto track = std::dynamic_pointer_cast<roomwire::LocalVideoTrack>(camera->track());
    auto encodings = roomwire::computeTrackBackupEncodings(*track);
    // Returns a reference to the track's own entry for the codec. Storing the sender there is what
    // ties it to the track, so that unpublishing can remove it.
    auto &backup = track->addSimulcastTrack("h264", encodings);
    backup.sender = testing_support::runTask(
        engine->createSimulcastTransceiverSender(track->mediaStreamTrack(), encodings, "h264"));

    testing_support::runTask(local->removePublishedTrack("TR_cam"));
    // Two senders: the camera's main one and the h264 backup.
    EXPECT_EQ(publisherPc().removedSenders.size(), 2u);
    EXPECT_TRUE(track->simulcastCodecs().empty());
    EXPECT_FALSE(track->published());
    EXPECT_TRUE(camera->isDisposed());
    EXPECT_TRUE(pumpUntil([&] { return roomCount("LocalTrackUnpublishedEvent") == 1; }));
    EXPECT_TRUE(local->trackPublications().empty());

    // Unknown sids only warn.
    testing_support::runTask(local->removePublishedTrack("TR_cam"));
    // The count is unchanged, so the second call removed nothing.
    EXPECT_EQ(publisherPc().removedSenders.size(), 2u);
}

TEST_F(LocalUpkeepTest, SwitchingTheScreenShareOffUnpublishesIt) {
    auto out = startValue(local->setScreenShareEnabled(true));
    const auto request = answerAddTrack("TR_scr");
    finish(out);
    EXPECT_EQ(request.name(), "screenshare");
    EXPECT_EQ(request.source(), roomproto::SCREEN_SHARE);

    auto off = startValue(local->setScreenShareEnabled(false));
    finish(off);
    // Unlike the microphone, which keeps its publication and is muted, the screen share is taken
    // off the list altogether.
    EXPECT_TRUE(local->trackPublications().empty());
    EXPECT_EQ(rtc->capturedTracks.at(0)->stopCount, 1);

    auto none = startValue(local->setCameraEnabled(false));
    finish(none);
    // The task did end with a value, and that value is a null publication: there was no camera to
    // switch off.
    EXPECT_FALSE(*none->value);
    settle();
    EXPECT_EQ(requests(SignalRequest::kAddTrack).size(), 1u);
}

TEST_F(LocalUpkeepTest, SubscriptionPermissionsGoOnlyOverAConnectedSignal) {
    local->sendTrackSubscriptionPermissions();
    settle();
    const auto sent = requests(SignalRequest::kSubscriptionPermission);
    ASSERT_EQ(sent.size(), 1u);
    // No permissions were set on this participant, so the default goes out: everyone may
    // subscribe, with no list per track.
    EXPECT_TRUE(sent[0].subscription_permission().all_participants());
    EXPECT_EQ(sent[0].subscription_permission().track_permissions_size(), 0);

    testing_support::runTask(engine->cleanUp());
    local->sendTrackSubscriptionPermissions();
    // The connection is gone, so there is no round trip to wait for; a short stretch of the loop
    // stands in for it.
    testing_support::pumpFor(20);
    EXPECT_EQ(requests(SignalRequest::kSubscriptionPermission).size(), 1u);
}

} // namespace
