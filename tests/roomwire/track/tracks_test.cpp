// Local and remote tracks: the capture constraint maps, mute releasing the device and unmute
// capturing again, restarts, the camera switch, and the start/stop rules.

#include "tests/roomwire/track/track_fixture.h"

#include "kit/errors.h"
#include "roomwire/src/core/engine_events.h"
#include "roomwire/src/support/exceptions.h"

using namespace roomwire;
using testing_support::FakeStream;

namespace {

class TracksTest : public TrackFixture {};

// The adjacent literals join into one string. It is compared with a JSON dump, so key order and
// spacing count as much as the values.
const char *kMicrophoneMap =
    R"({"audio":{"optional":[{"echoCancellation":true},{"noiseSuppression":true},)"
    R"({"autoGainControl":true},{"voiceIsolation":true},{"googDAEchoCancellation":true},)"
    R"({"googEchoCancellation":true},{"googEchoCancellation2":true},)"
    R"({"googNoiseSuppression":true},{"googNoiseSuppression2":true},)"
    R"({"googAutoGainControl":true},{"googHighpassFilter":false},)"
    R"({"googTypingNoiseDetection":true}]},"video":false})";

// Creating a track captures at once, so the constraint maps can be read from the engine's call
// log. The microphone and camera share `getUserMedia` and appear in creation order; the screen
// goes through `getDisplayMedia`.
TEST_F(TracksTest, DefaultCaptureMapsAreExact) {
    auto mic = run(LocalAudioTrack::create(rtc));
    auto cam = run(LocalVideoTrack::createCameraTrack(rtc));
    auto screen = run(LocalVideoTrack::createScreenShareTrack(rtc));

    EXPECT_EQ(
        capturesOf("getUserMedia"),
        (std::vector<std::string>{
            kMicrophoneMap,
            R"({"audio":false,"video":{"width":1280,"height":720,"frameRate":30,"facingMode":"user"}})"}));
    EXPECT_EQ(
        capturesOf("getDisplayMedia"),
        std::vector<std::string>{
            R"({"audio":false,"video":{"width":1920,"height":1080,"frameRate":15,"mandatory":{"frameRate":null}}})"});

    EXPECT_EQ(mic->source(), TrackSource::microphone);
    EXPECT_EQ(mic->kind(), roomproto::AUDIO);
    EXPECT_EQ(mic->mediaStreamTrack()->kind(), webrtc::MediaKind::audio);
    EXPECT_EQ(cam->source(), TrackSource::camera);
    EXPECT_EQ(screen->source(), TrackSource::screenShareVideo);
    // The client id is the id of the media track, so it changes whenever a restart brings a new
    // one.
    EXPECT_EQ(cam->getCid(), cam->mediaStreamTrack()->id());
    EXPECT_EQ(std::get<CameraCaptureOptions>(cam->currentOptions()), CameraCaptureOptions());
    // A new track holds media but has not been started, hence neither active nor muted.
    for (const auto &t : {std::shared_ptr<Track>(mic), std::shared_ptr<Track>(cam)}) {
        EXPECT_FALSE(t->isActive());
        EXPECT_FALSE(t->muted());
    }
}

// Builds the maps through `constraintsFor` without capturing, with options chosen so that each
// one's effect shows in the text.
TEST_F(TracksTest, MapsFollowTheOptions) {
    AudioCaptureOptions audio;
    // Turning this off changes more than its own key: both goog noise suppression entries become
    // false, and so does voiceIsolation, although that option is still at its default of true.
    audio.noiseSuppression = false;
    audio.highPassFilter = true;
    audio.typingNoiseDetection = false;
    EXPECT_EQ(
        LocalTrack::constraintsFor(audio).dump(),
        R"({"audio":{"optional":[{"echoCancellation":true},{"noiseSuppression":false},)"
        R"({"autoGainControl":true},{"voiceIsolation":false},{"googDAEchoCancellation":true},)"
        R"({"googEchoCancellation":true},{"googEchoCancellation2":true},)"
        R"({"googNoiseSuppression":false},{"googNoiseSuppression2":false},)"
        R"({"googAutoGainControl":true},{"googHighpassFilter":true},)"
        R"({"googTypingNoiseDetection":false}]},"video":false})");
    // The back position becomes "environment". The bitrate of 450000 belongs to encoding and does
    // not appear in the capture map.
    CameraCaptureOptions back{{{640, 360}, {20, 450000, {}, {}}}, CameraPosition::back};
    EXPECT_EQ(
        LocalTrack::constraintsFor(back).dump(),
        R"({"audio":false,"video":{"width":640,"height":360,"frameRate":20,"facingMode":"environment"}})");
    ScreenShareCaptureOptions screen;
    screen.captureScreenAudio = true;
    // The limit goes into the nested "mandatory" map, while the plain frameRate keeps the 15 from
    // the default parameters. Without a limit the nested value is null, as in the default map
    // above.
    screen.maxFrameRate = 7.5;
    EXPECT_EQ(
        LocalTrack::constraintsFor(screen).dump(),
        R"({"audio":true,"video":{"width":1920,"height":1080,"frameRate":15,"mandatory":{"frameRate":7.5}}})");
}

// A capture can succeed and still lack the kind of track that was asked for. Creation must then
// throw and also give back the stream it received.
TEST_F(TracksTest, CaptureWithoutTheNeededTrackFails) {
    struct Case {
        const char *name;
        std::vector<webrtc::TrackPtr> tracks;
        bool microphone;
    };
    auto video =
        std::make_shared<testing_support::FakeTrack>(rtc->script, "v", webrtc::MediaKind::video);
    // The second case matters most: the stream is not empty, but it has no audio track, so
    // checking for an empty list would not be enough.
    const std::vector<Case> cases = {{"microphone, no tracks", {}, true},
                                     {"microphone, only video", {video}, true},
                                     {"camera, no tracks", {}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto empty = std::make_shared<FakeStream>(rtc->script, "empty", c.tracks);
        // The engine hands out this prepared stream for the next capture instead of making one of
        // its own.
        rtc->nextStreams.push_back(empty);
        try {
            if (c.microphone)
                run(LocalAudioTrack::create(rtc));
            else
                run(LocalVideoTrack::createCameraTrack(rtc));
            ADD_FAILURE() << "created";
        } catch (const TrackCreateException &e) {
            EXPECT_EQ(e.message(),
                      "Failed to create stream, at least 1 video or audio track should exist");
        }
        // The capture that came back is released, not leaked.
        EXPECT_EQ(empty->disposeCount, 1);
    }
    // When the engine itself refuses, its PlatformException comes through unchanged and is not
    // turned into a TrackCreateException.
    rtc->script->failNext("getUserMedia", kit::PlatformException("NotAllowedError", "denied"));
    EXPECT_THROW(run(LocalAudioTrack::create(rtc)), kit::PlatformException);
}

// Muting a camera does more than disable the track: it stops the media so the device is freed.
// Unmuting therefore has to capture anew and swap the result into the existing sender, without a
// new transceiver.
TEST_F(TracksTest, MuteReleasesTheDeviceAndUnmuteCapturesAgain) {
    auto cam = run(LocalVideoTrack::createCameraTrack(rtc));
    auto sender = publish(*cam);
    record(*cam);
    ASSERT_TRUE(run(cam->start()));
    // Kept because the track drops both on unmute; the test needs the old objects to check how
    // often they were released.
    auto firstTrack = fakeTrack(*cam);
    auto firstStream = fakeStream(*cam);

    EXPECT_TRUE(run(cam->mute()));
    // Muting again reports false, and the counts below show that nothing was released a second
    // time.
    EXPECT_FALSE(run(cam->mute()));
    EXPECT_TRUE(cam->muted());
    EXPECT_FALSE(cam->isActive());
    EXPECT_EQ(firstTrack->stopCount, 1) << "the camera is released once";
    EXPECT_EQ(firstStream->disposeCount, 1);
    EXPECT_FALSE(firstTrack->enabled());
    EXPECT_FALSE(cam->isMonitoring());

    EXPECT_TRUE(run(cam->unmute()));
    EXPECT_FALSE(cam->muted());
    EXPECT_TRUE(cam->isActive());
    ASSERT_EQ(capturesOf("getUserMedia").size(), 2u);
    // The second capture uses the same constraints as the first, as the options were not changed
    // in between.
    EXPECT_EQ(capturesOf("getUserMedia")[1], capturesOf("getUserMedia")[0]);
    EXPECT_NE(cam->mediaStreamTrack(), firstTrack);
    // The sender that `publish` returned now carries the new track, brought there by a single
    // `replaceTrack`.
    EXPECT_EQ(sender->track(), cam->mediaStreamTrack());
    ASSERT_EQ(rtc->script->callsOf("replaceTrack").size(), 1u);
    EXPECT_EQ(rtc->script->callsOf("replaceTrack")[0].args, cam->getCid());
    // Still 1: the restart sees that mute already stopped the old track and does not stop it
    // again.
    EXPECT_EQ(firstTrack->stopCount, 1);
    EXPECT_TRUE(cam->mediaStreamTrack()->enabled());

    // Unmuting a track that is not muted returns false and does not capture.
    EXPECT_FALSE(run(cam->unmute()));
    EXPECT_EQ(capturesOf("getUserMedia").size(), 2u);

    // Events are delivered through the fake clock's queue, so they are flushed before the list is
    // compared.
    testing_support::FakeClock::flush();
    const auto id = cam->objectId();
    // The order is part of the contract: new stream, then options, then the unmuted event. Whoever
    // hears "muted: false" can rely on the new media being in place. The stream id is the one from
    // the second capture.
    EXPECT_EQ(
        texts,
        (std::vector<std::string>{
            "InternalTrackMuteUpdatedEvent(track: " + id + ", muted: true, shouldSendSignal: true)",
            "TrackStreamUpdatedEvent(track: " + id + ", stream: " + cam->mediaStream()->id() + ")",
            "LocalTrackOptionsUpdatedEvent(track: " + id +
                ", options: CameraCaptureOptions(VideoDimensions(1280x720), front))",
            "InternalTrackMuteUpdatedEvent(track: " + id +
                ", muted: false, shouldSendSignal: true)"}));
}

// There was no `publish`, so there is no sender to put new media on. The restart throws before
// capturing, as the single `getUserMedia` call from creation shows, and the track stays muted.
TEST_F(TracksTest, RestartOfAnUnpublishedTrackFailsAndKeepsItMuted) {
    auto mic = run(LocalAudioTrack::create(rtc));
    ASSERT_TRUE(run(mic->mute()));
    try {
        run(mic->unmute());
        ADD_FAILURE() << "unmuted";
    } catch (const TrackCreateException &e) {
        EXPECT_EQ(e.message(), "could not restart track");
    }
    EXPECT_TRUE(mic->muted());
    EXPECT_EQ(capturesOf("getUserMedia").size(), 1u);
}

// The type of the options is checked before anything is touched. A check made after stopping the
// old media would leave the camera dead with nothing to replace it.
TEST_F(TracksTest, RestartWithOptionsOfAnotherKindChangesNothing) {
    auto cam = run(LocalVideoTrack::createCameraTrack(rtc));
    publish(*cam);
    ASSERT_TRUE(run(cam->start()));
    try {
        run(cam->restartTrack(ScreenShareCaptureOptions()));
        ADD_FAILURE() << "restarted";
    } catch (const kit::ArgumentError &e) {
        EXPECT_EQ(e.message(), "options must be a CameraCaptureOptions");
    }
    EXPECT_TRUE(cam->isActive());
    // The running capture was not stopped on the way to the error.
    EXPECT_EQ(fakeTrack(*cam)->stopCount, 0);
    EXPECT_TRUE(rtc->script->callsOf("getDisplayMedia").empty());
    EXPECT_TRUE(std::holds_alternative<CameraCaptureOptions>(cam->currentOptions()));
}

// Changing the position of a running camera is a restart with altered options: a new capture, and
// the new track on the same sender.
TEST_F(TracksTest, CameraSwitch) {
    auto screen = run(LocalVideoTrack::createScreenShareTrack(rtc));
    // A screen share has no camera to switch, so the call logs a warning and returns. The single
    // `getDisplayMedia` call is the one from creation.
    run(screen->setCameraPosition(CameraPosition::back));
    EXPECT_EQ(log.messages(Level::WARNING), std::vector<std::string>{"Not a camera track"});
    EXPECT_EQ(rtc->script->callsOf("getDisplayMedia").size(), 1u);

    auto cam = run(LocalVideoTrack::createCameraTrack(rtc));
    auto sender = publish(*cam);
    ASSERT_TRUE(run(cam->start()));
    run(cam->setCameraPosition(CameraPosition::back));
    ASSERT_EQ(capturesOf("getUserMedia").size(), 2u);
    // Index 0 is the capture from creation, so index 1 is the one made by the switch.
    EXPECT_EQ(rtc->script->callsOf("getUserMedia")[1].args["video"]["facingMode"], "environment");
    EXPECT_EQ(std::get<CameraCaptureOptions>(cam->currentOptions()).cameraPosition,
              CameraPosition::back);
    EXPECT_EQ(sender->track(), cam->mediaStreamTrack());

    // A mute and unmute keeps the flipped camera.
    ASSERT_TRUE(run(cam->mute()));
    ASSERT_TRUE(run(cam->unmute()));
    // Index 2 is the capture made by the unmute. It uses the stored options, which the switch has
    // updated.
    EXPECT_EQ(rtc->script->callsOf("getUserMedia")[2].args["video"]["facingMode"], "environment");
}

// A muted camera flipped stays off: nothing captures while the track shows as muted, and the
// unmute captures from the camera chosen meanwhile.
TEST_F(TracksTest, AMutedCameraStaysOffThroughAFlip) {
    auto cam = run(LocalVideoTrack::createCameraTrack(rtc));
    auto sender = publish(*cam);
    ASSERT_TRUE(run(cam->start()));
    ASSERT_TRUE(run(cam->mute()));
    // The track that mute has already stopped, kept to show that the flip does not replace it.
    const auto released = fakeTrack(*cam);

    run(cam->setCameraPosition(CameraPosition::back));
    EXPECT_EQ(capturesOf("getUserMedia").size(), 1u) << "the camera came on while muted";
    EXPECT_TRUE(cam->muted());
    EXPECT_FALSE(cam->isActive());
    // A flip while muted changes the stored options only: the old media track stays where it is
    // and the sender is not touched.
    EXPECT_EQ(cam->mediaStreamTrack(), released);
    EXPECT_TRUE(rtc->script->callsOf("replaceTrack").empty());
    EXPECT_EQ(std::get<CameraCaptureOptions>(cam->currentOptions()).cameraPosition,
              CameraPosition::back);

    // The unmute does the single new capture, using the position chosen while the track was muted.
    ASSERT_TRUE(run(cam->unmute()));
    ASSERT_EQ(capturesOf("getUserMedia").size(), 2u);
    EXPECT_EQ(rtc->script->callsOf("getUserMedia")[1].args["video"]["facingMode"], "environment");
    EXPECT_TRUE(cam->isActive());
    EXPECT_EQ(sender->track(), cam->mediaStreamTrack());
}

// Once the new media is captured, an error from the sender no longer undoes the restart: it is
// logged as SEVERE, `unmute` still returns true and the track becomes active.
TEST_F(TracksTest, FailingReplaceTrackIsLoggedAndTheRestartGoesOn) {
    auto mic = run(LocalAudioTrack::create(rtc));
    publish(*mic);
    ASSERT_TRUE(run(mic->mute()));
    // Makes the one `replaceTrack` call of the coming unmute throw.
    rtc->script->failNext("replaceTrack", kit::StateError("sender gone"));
    EXPECT_TRUE(run(mic->unmute()));
    EXPECT_TRUE(mic->isActive());
    const auto severe = log.messages(Level::SEVERE);
    ASSERT_EQ(severe.size(), 1u);
    EXPECT_EQ(severe[0].rfind("RTCRtpSender.replaceTrack() did throw ", 0), 0u) << severe[0];
}

// `stop` returns whether it did anything. Local and remote tracks differ when they were never
// started: a local track owns a capture that must be released, while a remote one has nothing to
// undo.
TEST_F(TracksTest, StopRules) {
    // A local track that was never started still releases its media once.
    auto mic = run(LocalAudioTrack::create(rtc));
    EXPECT_TRUE(run(mic->stop()));
    EXPECT_TRUE(mic->mediaTrackDisposed());
    EXPECT_EQ(fakeTrack(*mic)->stopCount, 1);
    // A second stop returns false and the stop count stays at 1, so callers may stop a track
    // twice.
    EXPECT_FALSE(run(mic->stop()));
    EXPECT_EQ(fakeTrack(*mic)->stopCount, 1);

    auto track =
        std::make_shared<testing_support::FakeTrack>(rtc->script, "r1", webrtc::MediaKind::video);
    auto stream = std::make_shared<FakeStream>(rtc->script, "PA_1|TR_1",
                                               std::vector<webrtc::TrackPtr>{track});
    auto receiver = std::make_shared<testing_support::FakeReceiver>(rtc->script, "recv", track);
    auto remote = std::make_shared<RemoteVideoTrack>(TrackSource::camera, stream, track, receiver);
    // Not started yet, so this returns false and leaves the media track alone, as the count of
    // enable calls shows.
    EXPECT_FALSE(run(remote->stop()));
    EXPECT_EQ(track->enableCalls, 0);
    EXPECT_TRUE(run(remote->start()));
    // Starting twice is reported as false in the same way as stopping twice.
    EXPECT_FALSE(run(remote->start()));
    EXPECT_TRUE(track->enabled());
    EXPECT_TRUE(run(remote->stop()));
    // The earlier call did not count: the media is stopped once, by the stop that followed a
    // start.
    EXPECT_EQ(track->stopCount, 1);
    EXPECT_FALSE(remote->isMonitoring());
    EXPECT_FALSE(run(remote->stop()));
    EXPECT_EQ(track->stopCount, 1);
}

// Checks smaller pieces of a track's state. The publish and unpublish calls return true only when
// they change the flag, so the second call of each pair gives false.
TEST_F(TracksTest, PublishFlagsViewsAndDisposal) {
    auto cam = run(LocalVideoTrack::createCameraTrack(rtc));
    EXPECT_TRUE(cam->onPublish());
    EXPECT_FALSE(cam->onPublish());
    EXPECT_TRUE(cam->onUnpublish());
    EXPECT_FALSE(cam->onUnpublish());

    // Two registrations get different keys even though their settings are equal, so one view can
    // be removed without affecting the other.
    auto a = cam->addViewRegistration();
    auto b = cam->addViewRegistration();
    EXPECT_NE(a->key, b->key);
    EXPECT_EQ(a->pixelDensity, b->pixelDensity);
    EXPECT_EQ(a->pixelDensity.toString(), "AdaptiveStreamPixelDensity.auto");
    cam->removeViewRegistration(a);
    EXPECT_EQ(cam->viewRegistrations(), std::vector<ViewRegistrationPtr>{b});

    int notified = 0;
    cam->addListener([&] { ++notified; });
    // Setting the muted state emits an event, and the plain listener is called through that event.
    // It therefore runs only after the flush below, not inside this call.
    cam->updateMuted(true);
    testing_support::FakeClock::flush();
    EXPECT_EQ(notified, 1) << "a track event notifies the track's listeners";

    ASSERT_TRUE(run(cam->start()));
    // Disposing a running track stops it first, which ends the monitor and releases the capture
    // once, and also closes its event emitter.
    EXPECT_TRUE(run(cam->dispose()));
    EXPECT_FALSE(cam->isActive());
    EXPECT_FALSE(cam->isMonitoring());
    EXPECT_TRUE(cam->events()->isDisposed());
    EXPECT_EQ(fakeTrack(*cam)->stopCount, 1);
}

} // namespace

namespace {

// Needs no engine and so uses no fixture. It pins the values a room starts with and how two events
// are classified and printed.
TEST(TrackOptionsTest, RoomDefaultsAndEventKinds) {
    // Calling `copyWith` without arguments must keep each default checked below; a field it forgot
    // would show up here if its value changed.
    const RoomTrackDefaults d = RoomTrackDefaults().copyWith();
    EXPECT_EQ(d.defaultCameraCaptureOptions.params,
              (VideoParameters{{1280, 720}, {30, 1700000, {}, {}}}));
    EXPECT_EQ(d.defaultCameraCaptureOptions.cameraPosition, CameraPosition::front);
    EXPECT_EQ(d.defaultScreenShareCaptureOptions.params,
              (VideoParameters{{1920, 1080}, {15, 2500000, {}, {}}}));
    EXPECT_FALSE(d.defaultScreenShareCaptureOptions.captureScreenAudio);
    // No limit is set by default, which is why the default screen share map contains a null frame
    // rate.
    EXPECT_FALSE(d.defaultScreenShareCaptureOptions.maxFrameRate);
    EXPECT_EQ(d.defaultVideoPublishOptions.videoCodec, "vp8");
    EXPECT_TRUE(d.defaultVideoPublishOptions.backupVideoCodec.enabled);
    EXPECT_EQ(d.defaultAudioPublishOptions.toString(),
              "AudioPublishOptions(encoding: null, dtx: true, red: true, preConnect: false)");
    EXPECT_TRUE(d.dynacast);
    const AudioCaptureOptions a;
    EXPECT_TRUE(a.noiseSuppression && a.echoCancellation && a.autoGainControl &&
                a.typingNoiseDetection && a.voiceIsolation);
    // The one audio processing option checked here that is off by default; it is the false
    // googHighpassFilter in the default microphone map.
    EXPECT_FALSE(a.highPassFilter);

    const AudioPlaybackFailed failed(nullptr);
    // The casts go through a base reference so that they test the event's runtime type. It counts
    // as both an engine and an internal event but not as a track event, despite carrying a track
    // in its text.
    const RoomwireEvent &e = failed;
    EXPECT_NE(dynamic_cast<const EngineEvent *>(&e), nullptr);
    EXPECT_NE(dynamic_cast<const InternalEvent *>(&e), nullptr);
    EXPECT_EQ(dynamic_cast<const TrackEvent *>(&e), nullptr);
    EXPECT_EQ(failed.toString(), "AudioPlaybackFailed(track: null)");
    // The text lists layers in sorted key order, f before q, which the event comparisons in the
    // statistics tests depend on.
    const VideoSenderStatsEvent stats({}, {{"f", 5}, {"q", 1}}, 6);
    EXPECT_EQ(stats.toString(),
              "VideoSenderStatsEvent(bitrateForLayers: {f: 5, q: 1}, currentBitrate: 6)");
}

} // namespace
