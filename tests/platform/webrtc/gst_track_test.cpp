// Tracks of the GStreamer engine leave the shared pipeline as they came: a track made and dropped
// takes every element of its branch with it. Test sources, no devices and no waiting.

#include "platform/webrtc/gst_engine.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace webrtc;
using testing_support::runTask;

namespace {

TEST(GstTrack, DroppedTracksLeaveNoElementInTheSharedPipeline) {
    const std::shared_ptr<Engine> engine = createGstEngine({.testSources = true});
    const int empty = gstPipelineElementCount(*engine);
    ASSERT_GE(empty, 0);

    // Audio: source, convert, resample; video: source, convert, scale, rate, caps filter; each
    // then valve, tee, queue and sink.
    const kit::Value both = {{"audio", true}, {"video", {{"width", 320}, {"height", 240}}}};
    {
        const StreamPtr one = runTask(engine->getUserMedia(both));
        ASSERT_EQ(one->tracks().size(), 2u);
        EXPECT_EQ(gstPipelineElementCount(*engine), empty + 3 + 4 + 5 + 4);
    }
    EXPECT_EQ(gstPipelineElementCount(*engine), empty);

    for (int round = 0; round < 4; ++round) {
        const StreamPtr stream = runTask(engine->getUserMedia(both));
        if (round % 2 == 0) stream->tracks().front()->stop();
        if (round % 3 == 0) runTask(stream->dispose());
    }
    EXPECT_EQ(gstPipelineElementCount(*engine), empty);

    // A track that a renderer shows leaves with the renderer's branch too.
    const StreamPtr shown = runTask(engine->getUserMedia({{"video", true}}));
    const RendererPtr renderer = engine->createVideoRenderer();
    renderer->setSource(shown);
    EXPECT_GT(gstPipelineElementCount(*engine), empty + 9);
    runTask(renderer->dispose());
    EXPECT_EQ(gstPipelineElementCount(*engine), empty + 9);
}

} // namespace
