#pragma once

// The selective forwarding media of the room server on GStreamer webrtcbin: one pipeline for
// all participants, one receiving webrtcbin per publishing participant and one sending webrtcbin
// per subscribing participant. Published Opus and VP8 RTP goes to every subscriber as it came,
// through a tee, without decoding; only the level of published audio is decoded, for speakers.

#include "localstack/rooms/participant_media.h"

#include <memory>

typedef struct _GstElement GstElement;

namespace localstack::rooms {

class MediaHub {
public:
    // Initialises GStreamer and starts the shared pipeline; throws std::runtime_error when an
    // element the forwarding needs is missing.
    MediaHub();
    ~MediaHub();
    MediaHub(const MediaHub &) = delete;
    MediaHub &operator=(const MediaHub &) = delete;

    MediaFactory factory();
    GstElement *pipeline() const { return _pipeline; }

private:
    GstElement *_pipeline = nullptr;
};

} // namespace localstack::rooms
