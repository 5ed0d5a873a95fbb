/*
 * Checks which track settings a subscriber sends to the server as the views of a remote video
 * appear, grow or go away. The fixture replaces the global function that measures views with a
 * lookup in a table, so a test changes a view's size by writing to the table and moving the fake
 * clock. A test creates a remote participant, attaches a received track, registers views on it and
 * calls the build callback, then reads the settings requests sent so far. That list grows over the
 * whole test, so the checks look at its length and its last entries.
 */
#include "tests/roomwire/participant/participant_fixture.h"

#include "roomwire/src/publication/video_view_measure.h"
#include "roomwire/src/track/remote_tracks.h"

#include <cmath>
#include <map>

using roomproto::SignalRequest;
using testing_support::pumpUntil;

namespace {

// Remote video with the room's adaptive stream on; the views' sizes come from a table the test
// fills in place of laid-out widgets.
class AdaptiveStreamTest : public ParticipantFixture {
public:
    void SetUp() override {
        ParticipantFixture::SetUp();
        saved = roomwire::videoViewMeasure;
        // The function captures the fixture, so it must not outlive it; TearDown puts the saved
        // one back. A view without an entry in the table counts as not laid out and has no size.
        roomwire::videoViewMeasure = [this](const roomwire::VideoTrackViewRegistration &r)
            -> std::optional<roomwire::VideoViewBox> {
            auto it = boxes.find(r.key);
            if (it == boxes.end()) return std::nullopt;
            return it->second;
        };
        connect();
        // Set before any track is attached, as publications take it up at that point. The audio
        // test turns it off later and only looks at a track attached after that.
        room->options.adaptiveStream = true;
    }
    void TearDown() override {
        // The global function is restored before the base class takes its part down, so no later
        // test measures views through this fixture's table.
        roomwire::videoViewMeasure = saved;
        ParticipantFixture::TearDown();
    }

    std::shared_ptr<roomwire::RemoteParticipant> makeRemote(const std::string &trackSid,
                                                            roomproto::TrackType type) {
        roomproto::ParticipantInfo info;
        // Participant sid and identity are derived from the track sid, so a test can add several
        // peers to one room as long as the track sids differ.
        info.set_sid("PA_" + trackSid);
        info.set_identity("peer-" + trackSid);
        auto *t = info.add_tracks();
        t->set_sid(trackSid);
        t->set_type(type);
        t->set_source(type == roomproto::VIDEO ? roomproto::CAMERA : roomproto::MICROPHONE);
        auto result =
            testing_support::runTask(roomwire::RemoteParticipant::createFromInfo(info, *room));
        participants.push_back(result.participant);
        return result.participant;
    }

    // Attaches a received track to the participant's publication `trackSid`.
    std::shared_ptr<roomwire::RemoteTrackPublication>
    attach(const std::shared_ptr<roomwire::RemoteParticipant> &p, const std::string &trackSid,
           webrtc::MediaKind kind = webrtc::MediaKind::video) {
        auto media =
            std::make_shared<testing_support::FakeTrack>(rtc->script, "m" + trackSid, kind);
        auto stream = std::make_shared<testing_support::FakeStream>(
            rtc->script, p->sid() + "|" + trackSid, std::vector<webrtc::TrackPtr>{media});
        auto receiver =
            std::make_shared<testing_support::FakeReceiver>(rtc->script, "r" + trackSid, media);
        testing_support::runTask(p->addSubscribedMediaTrack(media, stream, trackSid, receiver));
        return p->remotePublication(trackSid);
    }

    std::shared_ptr<roomwire::RemoteVideoTrack>
    videoOf(const std::shared_ptr<roomwire::RemoteTrackPublication> &pub) {
        // Gives null for an audio track and also once the publication has dropped its track, so it
        // has to be called while a video is attached.
        return std::dynamic_pointer_cast<roomwire::RemoteVideoTrack>(pub->track());
    }

    std::vector<roomproto::UpdateTrackSettings> settingsSent() {
        // Settling first lets work that is already queued reach the recorded requests. Without it
        // a message sent at once could be missed.
        settle();
        std::vector<roomproto::UpdateTrackSettings> out;
        for (const auto &r : requests(SignalRequest::kTrackSetting))
            out.push_back(r.track_setting());
        return out;
    }

    roomwire::VideoViewMeasure saved;
    std::map<std::string, roomwire::VideoViewBox> boxes;
};

TEST_F(AdaptiveStreamTest, DisabledWithoutAViewThenEnabledAtOnceByTheFirstView) {
    auto peer = makeRemote("TR_v", roomproto::VIDEO);
    auto pub = attach(peer, "TR_v");

    auto sent = settingsSent();
    // An attached video without a registered view is switched off straight away, so the server
    // need not send what nobody sees.
    ASSERT_EQ(sent.size(), 1u) << "sent at once, without the clock moving";
    EXPECT_EQ(sent[0].track_sids_size(), 1);
    EXPECT_EQ(sent[0].track_sids(0), "TR_v");
    EXPECT_TRUE(sent[0].disabled());
    EXPECT_FALSE(sent[0].has_width());

    auto video = videoOf(pub);
    auto view = video->addViewRegistration();
    // The size is in logical pixels with a pixel ratio of 1.5, so the request should be 640 * 1.5
    // = 960 by 360 * 1.5 = 540.
    boxes[view->key] = {640, 360, 1.5};
    // Checked before it is called: the callback is only there while an adaptive stream is
    // listening for views on this track.
    ASSERT_TRUE(video->onVideoViewBuild);
    video->onVideoViewBuild();

    // The clock has not moved since the build, so going from disabled to enabled skips the wait
    // that applies to later size changes.
    sent = settingsSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1].disabled());
    EXPECT_EQ(sent[1].width(), 960u);
    EXPECT_EQ(sent[1].height(), 540u);
    EXPECT_FALSE(sent[1].has_quality());

    // The poll finds nothing new: the same settings are never sent twice.
    clock.advance(5'000);
    EXPECT_EQ(settingsSent().size(), 2u);
}

TEST_F(AdaptiveStreamTest, ResizingForTwoSecondsSendsOneMessageAfterTheLastResize) {
    auto peer = makeRemote("TR_v", roomproto::VIDEO);
    auto pub = attach(peer, "TR_v");
    auto video = videoOf(pub);
    auto view = video->addViewRegistration();
    boxes[view->key] = {640, 360, 1};
    video->onVideoViewBuild();
    ASSERT_EQ(settingsSent().size(), 2u);

    // The width grows by 10 every 100 ms up to 640 + 200 = 840. The size is written before the
    // clock moves, so the last change happens 1900 ms after the loop starts. Changes keep coming
    // faster than the 1500 ms wait, which therefore starts over each time.
    for (int i = 1; i <= 20; ++i) {
        boxes[view->key] = {640.0 + 10 * i, 360, 1};
        clock.advance(100);
    }
    // The last resize happened at the last step; the poll sees it within 300 ms.
    clock.advance(1'400);
    EXPECT_EQ(settingsSent().size(), 2u) << "nothing before 1500 ms after the last resize";
    // Counted from the start of the loop this reaches 3800 ms. The last change at 1900 ms, plus up
    // to 300 ms until the poll sees it and 1500 ms of waiting, is due by 3700 ms.
    clock.advance(400);
    auto sent = settingsSent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].width(), 840u);
    EXPECT_EQ(sent[2].height(), 360u);
    clock.advance(10'000);
    EXPECT_EQ(settingsSent().size(), 3u);
}

TEST_F(AdaptiveStreamTest, ViewSizesArePhysicalPixelsWithTheRatioClamped) {
    struct Case {
        std::vector<roomwire::VideoViewBox> views;
        std::uint32_t width, height;
    };
    // Width and height are taken separately as the largest over the views, so 320x180 and 200x400
    // give 320x400. A ratio of 4 is held at 3, giving 300x150, while 0 and NaN count as 1.
    // Fractions round up, so 100.2 asks for 101. A view of zero size does not pull the result
    // down.
    const std::vector<Case> cases = {
        {{{320, 180, 1}, {200, 400, 1}}, 320, 400},
        {{{100, 50, 4}}, 300, 150},
        {{{100, 50, 0}}, 100, 50},
        {{{100, 50, std::nan("")}}, 100, 50},
        {{{100.2, 50.1, 1}}, 101, 51},
        {{{0, 0, 1}, {10, 20, 2}}, 20, 40},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string sid = "TR_" + std::to_string(i);
        auto peer = makeRemote(sid, roomproto::VIDEO);
        auto video = videoOf(attach(peer, sid));
        // All views get their size before the build callback runs, so the first enabling message
        // already covers them together.
        for (const auto &box : cases[i].views)
            boxes[video->addViewRegistration()->key] = box;
        video->onVideoViewBuild();
        auto sent = settingsSent();
        ASSERT_FALSE(sent.empty());
        // The list also holds the messages of earlier cases, so the sid shows that the last entry
        // really belongs to this one.
        EXPECT_EQ(sent.back().track_sids(0), sid);
        EXPECT_FALSE(sent.back().disabled());
        EXPECT_EQ(sent.back().width(), cases[i].width);
        EXPECT_EQ(sent.back().height(), cases[i].height);
    }
}

TEST_F(AdaptiveStreamTest, AudioAndAnAdaptiveStreamOffSendOnlyWhatTheyCarry) {
    auto peer = makeRemote("TR_a", roomproto::AUDIO);
    auto audio = attach(peer, "TR_a", webrtc::MediaKind::audio);
    EXPECT_TRUE(settingsSent().empty()) << "audio has no adaptive stream";
    audio->emitTrackUpdate();
    auto sent = settingsSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].disabled());
    // With no adaptive stream there is no size to report and no quality was chosen, so these
    // optional fields must be left unset and not sent as zero.
    EXPECT_FALSE(sent[0].has_quality() || sent[0].has_width() || sent[0].has_height());

    room->options.adaptiveStream = false;
    auto other = makeRemote("TR_v", roomproto::VIDEO);
    auto pub = attach(other, "TR_v");
    EXPECT_FALSE(pub->adaptiveStreamActive());
    clock.advance(5'000);
    // The one message is still the audio track's. With the option off, attaching a video neither
    // disables it nor starts a poll.
    EXPECT_EQ(settingsSent().size(), 1u);
}

TEST_F(AdaptiveStreamTest, ForbiddingASubscribedTrackDropsItAndStopsTheAdaptiveStream) {
    auto peer = makeRemote("TR_v", roomproto::VIDEO);
    std::vector<std::string> own;
    auto listener = peer->createListener();
    listener->listen([&](const roomwire::ParticipantEvent &e) { own.push_back(e.toString()); });
    auto pub = attach(peer, "TR_v");
    // Held here because the publication lets go of its track below, and the test still has to ask
    // whether that track was disposed.
    auto track = pub->track();
    ASSERT_TRUE(track);
    EXPECT_EQ(pub->subscriptionState(), roomwire::TrackSubscriptionState::subscribed);

    // The result tells whether the permission changed: forbidding gives true, forbidding again
    // gives false, and allowing gives true.
    EXPECT_TRUE(testing_support::runTask(pub->updateSubscriptionAllowed(false)));
    EXPECT_FALSE(pub->track());
    EXPECT_TRUE(track->isDisposed());
    EXPECT_EQ(pub->subscriptionState(), roomwire::TrackSubscriptionState::notAllowed);
    EXPECT_FALSE(testing_support::runTask(pub->updateSubscriptionAllowed(false)));
    EXPECT_TRUE(testing_support::runTask(pub->updateSubscriptionAllowed(true)));
    // Delivers events that are still queued before the collected list is read.
    testing_support::FakeClock::flush();

    // Each event's text is cut to its name, up to the bracket, plus the state found in it.
    // TrackUnsubscribedEvent ends with a bare space because its text contains neither state; the
    // search is case-sensitive, so the capital in its own name does not match.
    std::vector<std::string> kinds;
    for (const auto &e : own)
        if (e.rfind("TrackSubscriptionPermission", 0) == 0 || e.rfind("TrackUnsubscribed", 0) == 0)
            kinds.push_back(e.substr(0, e.find('(')) + " " +
                            (e.find("notAllowed") != std::string::npos     ? "notAllowed"
                             : e.find("unsubscribed") != std::string::npos ? "unsubscribed"
                                                                           : ""));
    // The permission change comes before the unsubscription. Allowing the track again leads to
    // unsubscribed and not back to subscribed, as the dropped track does not return by itself.
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"TrackSubscriptionPermissionChangedEvent notAllowed",
                                        "TrackUnsubscribedEvent ",
                                        "TrackSubscriptionPermissionChangedEvent unsubscribed"}));
    EXPECT_EQ(roomCount("TrackSubscriptionPermissionChangedEvent"), 0u)
        << "the publication reports it on the participant only";
    EXPECT_EQ(roomCount("TrackUnsubscribedEvent"), 1u);

    // The count is taken first because messages from attaching the track are already in the list.
    // The 5 seconds that follow cover many polls and the 1500 ms wait.
    const auto before = settingsSent().size();
    clock.advance(5'000);
    EXPECT_EQ(settingsSent().size(), before) << "no poll runs for a dropped track";
    testing_support::runTask(listener->dispose());
}

} // namespace
