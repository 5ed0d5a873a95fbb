/*
 * Implements the engine and its capture tracks on one shared pipeline. The engine passes the same
 * Core to its peer connections, tracks and renderers. Capture requests turn constraints into
 * source chains, hand each chain to a GstTrack and return the tracks in a stream. Codec support is
 * answered from the elements installed on the machine. The free functions at the end reach the
 * concrete classes by dynamic_cast, as the engine class is private to this source.
 */
#include "platform/webrtc/gst_engine.h"

#include "platform/webrtc/gst_peer_connection.h"

namespace webrtc {

namespace gst {
namespace {

// The capture elements of the system: WASAPI, Media Foundation and GDI screen capture (frames
// in system memory, as the X server's are) on Windows; PulseAudio, V4L2 and the X server
// elsewhere.
#ifdef _WIN32
constexpr const char kMicrophoneSource[] = "wasapisrc";
constexpr const char kCameraSource[] = "mfvideosrc";
constexpr const char kScreenSource[] = "gdiscreencapsrc";
#else
constexpr const char kMicrophoneSource[] = "pulsesrc";
constexpr const char kCameraSource[] = "v4l2src";
constexpr const char kScreenSource[] = "ximagesrc";
#endif

// Reads a constraint given either plainly or as an object with "ideal": 640 and {"ideal": 640}
// both give 640. Other forms, such as {"exact": 640}, give the fallback, as does a `c` that is not
// an object, so `video: true` means all defaults. Fractions are cut off: 29.97 becomes 29.
int intOf(const kit::Value &v, const char *key, int fallback) {
    if (!v.is_object() || !v.contains(key)) return fallback;
    const auto &x = v[key];
    if (x.is_number()) return static_cast<int>(x.get<double>());
    if (x.is_object() && x.contains("ideal") && x["ideal"].is_number())
        return static_cast<int>(x["ideal"].get<double>());
    return fallback;
}

// A missing key, null and false mean no; anything else means yes, even an empty object. {"audio":
// false, "video": {}} therefore asks for video only.
bool wanted(const kit::Value &c, const char *key) {
    return c.is_object() && c.contains(key) && !c[key].is_null() &&
           !(c[key].is_boolean() && !c[key].get<bool>());
}

class GstEngineImpl : public Engine {
public:
    explicit GstEngineImpl(GstEngineOptions o) : _core(std::make_shared<Core>(o)) {}

    Capabilities capabilities() const override { return {}; }

    kit::Task<PeerConnectionPtr> createPeerConnection(kit::Value configuration,
                                                      kit::Value) override {
        auto pc = std::make_shared<GstPc>(_core);
        pc->init(configuration);
        co_return pc;
    }
    // If the video track throws after the audio track was made, unwinding drops the audio track,
    // and its destructor takes its elements out of the pipeline. With neither kind wanted the
    // stream has no tracks.
    kit::Task<StreamPtr> getUserMedia(kit::Value constraints) override {
        std::vector<TrackPtr> tracks;
        if (wanted(constraints, "audio")) tracks.push_back(audioTrack());
        if (wanted(constraints, "video")) tracks.push_back(videoTrack(constraints["video"], false));
        co_return std::make_shared<GstStream>(newId(), std::move(tracks));
    }
    kit::Task<StreamPtr> getDisplayMedia(kit::Value constraints) override {
        std::vector<TrackPtr> tracks;
        // Always exactly one video track: the "video" value only supplies size and rate, and
        // without it the screen defaults apply.
        tracks.push_back(videoTrack(constraints.is_object() && constraints.contains("video")
                                        ? constraints["video"]
                                        : kit::Value::object(),
                                    true));
        co_return std::make_shared<GstStream>(newId(), std::move(tracks));
    }
    kit::Task<std::vector<RtpCodecCapability>> receiverCapabilities(MediaKind kind) override {
        std::vector<RtpCodecCapability> out;
        for (auto &c : kCodecs) {
            const bool audio = g_str_has_prefix(c.mime, "audio/");
            if (audio != (kind == MediaKind::audio)) continue;
            // Receiving needs both elements, so a codec lacking either is left out rather than
            // offered and failing later.
            if (!haveElement(c.depayloader) || !haveElement(c.decoder)) continue;
            if (audio) {
                out.push_back({c.mime, c.clockRate, 2, "minptime=10;useinbandfec=1"});
            } else if (std::string(c.mime) == "video/H264") {
                out.push_back({c.mime, c.clockRate, std::nullopt,
                               "level-asymmetry-allowed=1;packetization-mode=1;"
                               "profile-level-id=42e01f"});
            } else {
                out.push_back({c.mime, c.clockRate, std::nullopt, ""});
            }
        }
        co_return out;
    }
    RendererPtr createVideoRenderer() override { return std::make_shared<GstRenderer>(_core); }

    int elementCount() const { return _core->elementCount(); }

private:
    TrackPtr audioTrack() {
        const bool test = _core->options.testSources;
        // Checked before anything is built, so a machine without the element gets an exception and
        // the pipeline stays as it was. This shows that the plugin exists, not that a device is
        // attached.
        if (!test && !haveElement(kMicrophoneSource))
            throw kit::PlatformException("no-device", std::string("no audio capture"));
        GstElement *src = make(test ? "audiotestsrc" : kMicrophoneSource);
        // A live test source produces data in real time, as a capture device does, instead of as
        // fast as the pipeline takes it.
        if (test) g_object_set(src, "is-live", TRUE, nullptr);
        kit::Value settings = {{"deviceId", test ? "test" : "default"}, {"sampleRate", 48000}};
        auto t = std::make_shared<GstTrack>(_core, MediaKind::audio, newId(), settings);
        // The track adds these elements to the pipeline and links them in this order ahead of its
        // valve, so the source must come first.
        t->setSource({src, make("audioconvert"), make("audioresample")});
        return t;
    }
    // `screen` picks both the capture element and the defaults: 1920x1080 at 15 frames per second
    // for a screen, 1280x720 at 30 for a camera. Test mode replaces the element but keeps those
    // defaults.
    TrackPtr videoTrack(const kit::Value &c, bool screen) {
        const bool test = _core->options.testSources;
        const char *device = screen ? kScreenSource : kCameraSource;
        if (!test && !haveElement(device))
            throw kit::PlatformException("no-device", std::string("no video capture"));
        const int w = intOf(c, "width", screen ? 1920 : 1280);
        const int h = intOf(c, "height", screen ? 1080 : 720);
        const int fps = intOf(c, "frameRate", screen ? 15 : 30);
        GstElement *src = make(test ? "videotestsrc" : device);
        if (test) g_object_set(src, "is-live", TRUE, nullptr);
        GstElement *filter = make("capsfilter");
        // The frame rate is a fraction, so 30 becomes 30/1. The filter takes its own reference to
        // the caps, and ours ends with this scope.
        const GstOwned<GstCaps> caps(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, w,
                                                         "height", G_TYPE_INT, h, "framerate",
                                                         GST_TYPE_FRACTION, fps, 1, nullptr));
        g_object_set(filter, "caps", caps.get(), nullptr);
        kit::Value settings = {{"width", w},
                               {"height", h},
                               {"frameRate", fps},
                               {"deviceId", test ? "test" : "default"}};
        auto t = std::make_shared<GstTrack>(_core, MediaKind::video, newId(), settings);
        // The filter comes last so that the converters before it do the adapting: a 640x480 camera
        // asked for 1280x720 is scaled up, and videorate repeats or drops frames to reach the
        // rate. What enters the track thus matches the settings reported above.
        t->setSource({src, make("videoconvert"), make("videoscale"), make("videorate"), filter});
        return t;
    }

    // Tracks and renderers hold this too, so the Core lives on after the engine while one of them
    // remains.
    CorePtr _core;
};

} // namespace
} // namespace gst

std::shared_ptr<Engine> createGstEngine(GstEngineOptions options) {
    return std::make_shared<gst::GstEngineImpl>(options);
}

int gstPipelineElementCount(const Engine &engine) {
    const auto *gstEngine = dynamic_cast<const gst::GstEngineImpl *>(&engine);
    return gstEngine ? gstEngine->elementCount() : -1;
}

std::uint64_t gstTrackBuffers(const MediaStreamTrack &track) {
    const auto *gstTrack = dynamic_cast<const gst::GstTrack *>(&track);
    return gstTrack ? gstTrack->buffersAtEnd() : 0;
}

} // namespace webrtc
