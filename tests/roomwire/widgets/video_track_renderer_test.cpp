// The video view of a track on the fake engine's renderers: asynchronous start guarded against
// late continuations, stream and track changes, the mirror rule, contain sizing, the view
// registration and the renderer's release.

#include "roomwire/src/widgets/video_track_renderer.h"

#include "platform/webrtc/video_view.h"
#include "roomwire/src/track/local_video_track.h"
#include "roomwire/src/track/remote_tracks.h"
#include "tests/roomwire/support/log_capture.h"

#include "testing/fake_clock.h"
#include "testing/fake_webrtc.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace roomwire;
using testing_support::FakeClock;
using testing_support::FakeRenderer;
using testing_support::runTask;

namespace {

// Runs the widget against a fake engine whose renderers finish initialising when a test says so.
// That lets a test place a stream swap, a track change or the widget's destruction between start
// and readiness.
class VideoTrackRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory is a global hook. The lambda holds its own reference to the engine instead
        // of capturing the fixture.
        webrtc::videoTrackRendererFactory = [rtc = rtc] { return rtc->createVideoRenderer(); };
    }
    // Clears the hook, which also drops its reference to the engine, so that nothing carries over
    // into the next test.
    void TearDown() override { webrtc::videoTrackRendererFactory = nullptr; }

    std::shared_ptr<LocalVideoTrack> camera() {
        return runTask(LocalVideoTrack::createCameraTrack(rtc));
    }
    // Builds a remote track by hand. The id goes into the stream id, so two tracks have distinct
    // sources and the tests can tell which one was attached.
    std::shared_ptr<RemoteVideoTrack> remoteVideo(const std::string &id) {
        auto t =
            std::make_shared<testing_support::FakeTrack>(rtc->script, id, webrtc::MediaKind::video);
        auto s = std::make_shared<testing_support::FakeStream>(rtc->script, "PA_x|" + id,
                                                               std::vector<webrtc::TrackPtr>{t});
        return std::make_shared<RemoteVideoTrack>(
            TrackSource::camera, s, t,
            std::make_shared<testing_support::FakeReceiver>(rtc->script, "r-" + id, t));
    }
    // Also checks that the widget has not created a second renderer. The expectation does not stop
    // the test, so an empty list returns null instead of reading its front.
    std::shared_ptr<FakeRenderer> onlyRenderer() const {
        EXPECT_EQ(rtc->renderers.size(), 1u);
        return rtc->renderers.empty() ? nullptr : rtc->renderers.front();
    }
    // The whole history of setSource calls, oldest first, with a null source shown as "(cleared)".
    // Comparing the full list exposes an attachment that was soon replaced, which a look at the
    // current source would miss.
    std::vector<std::string> sources() const {
        std::vector<std::string> out;
        for (const auto &c : rtc->script->callsOf("setSource"))
            out.push_back(c.args.is_null() ? "(cleared)" : c.args.get<std::string>());
        return out;
    }

    FakeClock clock;
    std::shared_ptr<testing_support::FakeWebrtcEngine> rtc =
        std::make_shared<testing_support::FakeWebrtcEngine>();
    LogCapture log;
};

TEST_F(VideoTrackRendererTest, ShowsTheViewOnceTheRendererIsReady) {
    auto cam = camera();
    auto view = std::make_unique<VideoTrackRenderer>(cam);
    // The track knows of the view from construction on, before anything can be drawn. The
    // registration's key later becomes the object name of the on-screen widget, which is what
    // findChild searches by.
    ASSERT_EQ(cam->viewRegistrations().size(), 1u);
    const auto key = QString::fromStdString(cam->viewRegistrations()[0]->key);
    EXPECT_FALSE(view->isReady());
    EXPECT_EQ(view->findChild<QWidget *>(key), nullptr)
        << "no on-screen element for the key until ready";
    EXPECT_TRUE(sources().empty());

    // Initialisation ends here, but the widget continues asynchronously, so the queue must be
    // flushed before its state is checked.
    onlyRenderer()->completeInitialize();
    FakeClock::flush();
    EXPECT_TRUE(view->isReady());
    EXPECT_EQ(sources(), std::vector<std::string>{cam->mediaStream()->id()});
    ASSERT_NE(view->findChild<QWidget *>(key), nullptr);
    EXPECT_EQ(view->findChild<QWidget *>(key), view->videoView());
}

TEST_F(VideoTrackRendererTest, DelayedInitAfterAStreamSwapAttachesTheNewestStreamOnly) {
    auto cam = camera();
    // Gives the track a transceiver before it is started, muted and unmuted below.
    cam->transceiver = runTask(
        std::make_shared<testing_support::FakePeerConnection>(rtc->script, "pc", kit::Value())
            ->addTransceiver(webrtc::MediaKind::video, cam->mediaStreamTrack(), {}));
    auto view = std::make_unique<VideoTrackRenderer>(cam);
    const auto first = cam->mediaStream()->id();
    ASSERT_TRUE(runTask(cam->start()));
    ASSERT_TRUE(runTask(cam->mute()));
    ASSERT_TRUE(runTask(cam->unmute()));
    FakeClock::flush();
    // Confirms that unmuting really produced a new stream. Without a change, the check on the
    // attached source would prove nothing.
    ASSERT_NE(cam->mediaStream()->id(), first);

    onlyRenderer()->completeInitialize();
    FakeClock::flush();
    // A single entry means the stream must be read after initialisation ends, not remembered from
    // the start; otherwise the first stream would appear here.
    EXPECT_EQ(sources(), std::vector<std::string>{cam->mediaStream()->id()});

    // Once attached, a swap goes to the same renderer without a new start.
    ASSERT_TRUE(runTask(cam->mute()));
    ASSERT_TRUE(runTask(cam->unmute()));
    FakeClock::flush();
    // Looks at the latest entry alone, so it does not matter what muting recorded in between.
    EXPECT_EQ(sources().back(), cam->mediaStream()->id());
    EXPECT_EQ(rtc->renderers.size(), 1u);
    // One initialize call over the whole test shows that the swap did not restart the renderer.
    EXPECT_EQ(rtc->script->callsOf("initialize").size(), 1u);
    EXPECT_TRUE(view->isReady());
}

TEST_F(VideoTrackRendererTest, ATrackChangeDuringInitAttachesTheNewTrackOnly) {
    auto a = remoteVideo("TR_a");
    auto b = remoteVideo("TR_b");
    auto view =
        std::make_unique<VideoTrackRenderer>(a, VideoViewFit::cover, VideoViewMirrorMode::off);
    // The registration moves at once, while the renderer is still initialising. The source follows
    // when it is ready, and must then be b's with no trace of a's.
    view->setTrack(b);
    EXPECT_TRUE(a->viewRegistrations().empty());
    EXPECT_EQ(b->viewRegistrations().size(), 1u);
    onlyRenderer()->completeInitialize();
    FakeClock::flush();
    EXPECT_EQ(sources(), std::vector<std::string>{b->mediaStream()->id()});
    EXPECT_TRUE(view->isReady());

    // And after ready: the same renderer moves to the next track.
    view->setTrack(a);
    FakeClock::flush();
    EXPECT_TRUE(view->isReady());
    EXPECT_EQ(sources().back(), a->mediaStream()->id());
    EXPECT_EQ(rtc->renderers.size(), 1u);
}

TEST_F(VideoTrackRendererTest, ADisposedRendererNeverAttaches) {
    auto cam = camera();
    auto view = std::make_unique<VideoTrackRenderer>(cam);
    // Destroys the widget while initialisation is pending. Its registration goes immediately, but
    // the renderer has to wait, since it can't be released halfway through its start.
    view.reset();
    EXPECT_TRUE(cam->viewRegistrations().empty());
    // This reference keeps the renderer reachable for the counts below, now that the widget is
    // gone.
    auto renderer = onlyRenderer();
    EXPECT_EQ(renderer->disposeCount, 0) << "not before its initialisation has finished";
    renderer->completeInitialize();
    FakeClock::flush();
    // The late continuation must notice that its widget is gone and attach nothing. The one source
    // call recorded is the clearing done before disposal.
    EXPECT_EQ(renderer->setCount, 0);
    EXPECT_EQ(renderer->disposeCount, 1);
    EXPECT_EQ(sources(), std::vector<std::string>{"(cleared)"});
}

TEST_F(VideoTrackRendererTest, ReleaseClearsAndDisposesEvenWhenClearingFails) {
    auto cam = camera();
    auto view = std::make_unique<VideoTrackRenderer>(cam);
    auto renderer = onlyRenderer();
    renderer->completeInitialize();
    FakeClock::flush();
    // Set after the stream has been attached, so the call that fails is the clearing during
    // release and not the attachment.
    rtc->script->failNext("setSource", kit::StateError("pipeline gone"));
    view.reset();
    // The destructor can't wait for asynchronous work, so the rest of the release runs in this
    // flush.
    FakeClock::flush();
    // A failed clearing is logged and must not skip the disposal, or the renderer would leak.
    EXPECT_EQ(renderer->disposeCount, 1);
    ASSERT_EQ(log.messages(Level::WARNING).size(), 1u);
    // Searching from position 0 makes this a prefix test, which leaves the wording of the error
    // itself open.
    EXPECT_EQ(log.messages(Level::WARNING)[0].rfind("Got error detaching renderer: ", 0), 0u);
    // The renderer can outlive the widget, as it does here, so a resize callback left on it would
    // reach a destroyed object.
    EXPECT_FALSE(renderer->onResize);
}

TEST_F(VideoTrackRendererTest, MirrorRule) {
    auto cam = camera();
    auto screen = runTask(LocalVideoTrack::createScreenShareTrack(rtc));
    auto remote = remoteVideo("TR_r");
    // The same object the camera track uses, so changing its settings changes what shouldMirror
    // reads.
    auto fakeCam = std::dynamic_pointer_cast<testing_support::FakeTrack>(cam->mediaStreamTrack());
    struct Case {
        const char *name;
        std::shared_ptr<Track> track;
        kit::Value settings; // for the camera only; null keeps it
        std::optional<CameraPosition> position;
        VideoViewMirrorMode mode;
        bool mirrored;
    };
    // An empty object differs from null: it replaces the settings with ones that have no facing
    // mode, so the camera position decides.
    const kit::Value none = kit::Value::object();
    // In automatic mode a local camera follows its facing mode first and its position second, and
    // a remote track is not mirrored. An explicit mode overrides this, except that a screen share
    // stays unmirrored even in mode mirror, where its text would be unreadable.
    const std::vector<Case> cases = {
        {"camera facing the user",
         cam,
         {{"facingMode", "user"}},
         {},
         VideoViewMirrorMode::automatic,
         true},
        {"camera facing away",
         cam,
         {{"facingMode", "environment"}},
         {},
         VideoViewMirrorMode::automatic,
         false},
        {"no facing mode, front", cam, none, CameraPosition::front, VideoViewMirrorMode::automatic,
         true},
        {"no facing mode, back", cam, none, CameraPosition::back, VideoViewMirrorMode::automatic,
         false},
        {"facing mode wins over position",
         cam,
         {{"facingMode", "user"}},
         CameraPosition::back,
         VideoViewMirrorMode::automatic,
         true},
        {"mode off", cam, {{"facingMode", "user"}}, {}, VideoViewMirrorMode::off, false},
        {"screen share in mode mirror", screen, nullptr, {}, VideoViewMirrorMode::mirror, false},
        {"remote in mode auto", remote, nullptr, {}, VideoViewMirrorMode::automatic, false},
        {"remote in mode mirror", remote, nullptr, {}, VideoViewMirrorMode::mirror, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one camera, so a setting or position lasts until a later row replaces it.
        // Keep this in mind when reordering or adding rows.
        if (!c.settings.is_null()) fakeCam->setSettings(c.settings);
        if (c.position) cam->setCurrentOptions(CameraCaptureOptions{{}, *c.position});
        EXPECT_EQ(shouldMirror(*c.track, c.mode), c.mirrored);
    }
}

TEST_F(VideoTrackRendererTest, ContainSizesTheViewToTheVideo) {
    struct Case {
        int w, h, rotation;
        double ratio;
    };
    // A quarter turn swaps the sides: 640x480 at 90 degrees shows as 480x640, ratio 0.75, while
    // 180 keeps 4:3. A zero side gives 1.0, which avoids a division by zero.
    for (const auto &c : std::vector<Case>{{640, 480, 90, 0.75},
                                           {640, 480, 270, 0.75},
                                           {640, 480, 0, 640.0 / 480},
                                           {640, 480, 180, 640.0 / 480},
                                           {0, 0, 0, 1.0},
                                           {640, 0, 90, 1.0}}) {
        // Made directly and not through the factory, so it is not counted by onlyRenderer further
        // down.
        FakeRenderer r(rtc->script);
        r.pushSize(c.w, c.h, c.rotation);
        EXPECT_DOUBLE_EQ(rendererAspectRatio(r), c.ratio)
            << c.w << "x" << c.h << " @" << c.rotation;
    }

    auto cam = camera();
    VideoTrackRenderer view(cam, VideoViewFit::contain);
    view.resize(400, 400);
    view.show();
    onlyRenderer()->completeInitialize();
    FakeClock::flush();
    ASSERT_NE(view.videoView(), nullptr);
    // Until the first size report the ratio is unknown, and the view fills the widget.
    EXPECT_EQ(view.videoView()->geometry(), QRect(0, 0, 400, 400)) << "not sized before a report";
    onlyRenderer()->pushSize(640, 480, 90);
    EXPECT_DOUBLE_EQ(*view.aspectRatio(), 0.75);
    // At ratio 0.75 the height of 400 allows a width of 300, and the remaining 100 is split
    // evenly, so x is 50.
    EXPECT_EQ(view.videoView()->geometry(), QRect(50, 0, 300, 400));
    view.resize(400, 100);
    // A height of 100 gives a width of 75. The left margin is 325 / 2 = 162.5, cut to 162.
    EXPECT_EQ(view.videoView()->geometry(), QRect(162, 0, 75, 100));

    view.setFit(VideoViewFit::cover);
    // Changing the fit lays the view out again at once, with no new size report needed.
    EXPECT_EQ(view.videoView()->geometry(), QRect(0, 0, 400, 100));
}

TEST_F(VideoTrackRendererTest, EachBuildReachesTheAdaptiveStream) {
    auto remote = remoteVideo("TR_r");
    int builds = 0;
    // Counts how often the widget tells the track that its view was built, the signal adaptive
    // streaming depends on.
    remote->onVideoViewBuild = [&] { ++builds; };
    VideoTrackRenderer view(remote, VideoViewFit::cover, VideoViewMirrorMode::off);
    FakeClock::flush();
    EXPECT_EQ(builds, 0) << "nothing is shown before the renderer is ready";
    onlyRenderer()->completeInitialize();
    FakeClock::flush();
    EXPECT_EQ(builds, 1);
    // A size report rebuilds the view, so the track is told again and can react to the new size.
    onlyRenderer()->pushSize(320, 240);
    FakeClock::flush();
    EXPECT_EQ(builds, 2);
}

TEST_F(VideoTrackRendererTest, OptionsUpdateRebuildsTheMirrorFlag) {
    auto cam = camera();
    cam->transceiver = runTask(
        std::make_shared<testing_support::FakePeerConnection>(rtc->script, "pc", kit::Value())
            ->addTransceiver(webrtc::MediaKind::video, cam->mediaStreamTrack(), {}));
    // A facing mode would win over the camera position, and the position is what this test
    // changes, so it is taken out of the settings.
    rtc->videoSettings.erase("facingMode");
    VideoTrackRenderer view(cam);
    onlyRenderer()->completeInitialize();
    FakeClock::flush();
    ASSERT_TRUE(runTask(cam->start()));
    // No new track or stream is handed to the widget from here; it has to react to the track's own
    // events.
    runTask(cam->setCameraPosition(CameraPosition::back));
    FakeClock::flush();
    // The view was rebuilt for the options event, so it reads the back camera: not mirrored.
    // (A frame drawn mirrored would be flipped; the flag is observable through the paint.)
    QImage frame(2, 1, QImage::Format_RGB32);
    // Red on the left and blue on the right make a horizontal flip visible in a single pixel.
    frame.setPixel(0, 0, qRgb(255, 0, 0));
    frame.setPixel(1, 0, qRgb(0, 0, 255));
    view.resize(2, 1);
    // The view is exactly as large as the frame, so no scaling can blend the two colours.
    view.videoView()->setGeometry(0, 0, 2, 1);
    // Hands the frame straight to the renderer's callback, as no real video is running.
    onlyRenderer()->onFrame({frame, 0});
    const QImage shot = view.videoView()->grab().toImage();
    // Mirrored drawing would put the blue pixel here, whose red part is 0.
    EXPECT_EQ(QColor(shot.pixel(0, 0)).red(), 255) << "drawn unmirrored";
}

} // namespace
