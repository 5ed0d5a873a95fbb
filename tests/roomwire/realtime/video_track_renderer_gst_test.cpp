// A camera track captured by the GStreamer engine from its test pattern, drawn by the track's
// video view: the frames reach the widget, and a screenshot of it shows the pattern.

#include "platform/webrtc/gst_engine.h"
#include "platform/webrtc/video_view.h"
#include "roomwire/src/track/local_video_track.h"
#include "roomwire/src/widgets/video_track_renderer.h"

#include "testing/fake_room_server.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSet>

using namespace roomwire;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

TEST(VideoTrackRendererGstTest, TestPatternReachesTheWidget) {
    std::shared_ptr<webrtc::Engine> rtc = webrtc::createGstEngine({.testSources = true});
    webrtc::videoTrackRendererFactory = [rtc] { return rtc->createVideoRenderer(); };
    const CameraCaptureOptions options{{{320, 240}, {15, 500000, {}, {}}}, CameraPosition::front};
    auto cam = runTask(LocalVideoTrack::createCameraTrack(rtc, options), 10000);
    {
        VideoTrackRenderer view(cam, VideoViewFit::contain, VideoViewMirrorMode::automatic);
        view.resize(400, 300);
        view.show();
        ASSERT_TRUE(pumpUntil(
            [&] {
                return view.isReady() && view.videoView() &&
                       !view.videoView()->lastFrame().isNull() && view.aspectRatio();
            },
            15000));
        EXPECT_EQ(view.videoView()->lastFrame().size(), QSize(320, 240));
        EXPECT_DOUBLE_EQ(*view.aspectRatio(), 320.0 / 240);
        EXPECT_EQ(view.videoView()->geometry(), QRect(0, 0, 400, 300));
        // The engine reports no facing mode; the front camera option mirrors the view.
        EXPECT_TRUE(shouldMirror(*cam, VideoViewMirrorMode::automatic));

        const QImage shot = view.grab().toImage();
        shot.save(QDir::current().filePath("video_track_renderer_gst.png"));
        QSet<QRgb> colours;
        for (int x = 5; x < shot.width(); x += 10)
            colours.insert(shot.pixel(x, shot.height() / 3) & 0xF0F0F0);
        EXPECT_GE(colours.size(), 5) << "the colour bars of the test pattern";
    }
    runTask(cam->dispose(), 10000);
    webrtc::videoTrackRendererFactory = nullptr;
}

} // namespace
