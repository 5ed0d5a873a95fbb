#pragma once

#include "platform/webrtc/engine.h"

namespace webrtc {

struct GstEngineOptions {
    // Capture from audiotestsrc/videotestsrc instead of devices (tests, machines without any).
    bool testSources = false;
};

// The engine on GStreamer webrtcbin. All its objects share one pipeline; it must be created and
// used on the Qt thread.
std::shared_ptr<Engine> createGstEngine(GstEngineOptions options = {});

// How many elements the shared pipeline of an engine made by createGstEngine holds now; -1 for
// any other engine. Tests use it to see that dropped objects leave nothing behind.
int gstPipelineElementCount(const Engine &engine);

// Buffers that reached the end of a track of an engine made by createGstEngine: for a remote
// track the frames decoded so far. 0 for a track of any other engine.
std::uint64_t gstTrackBuffers(const MediaStreamTrack &track);

} // namespace webrtc
