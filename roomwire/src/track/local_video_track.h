#pragma once

#include "roomwire/src/proto/signal_messages.pb.h"
#include "roomwire/src/track/local_track.h"
#include "roomwire/src/track/stats.h"
#include "roomwire/src/track/video_encodings.h"

#include <map>
#include <utility>
#include <variant>
#include <vector>

namespace roomwire {

using VideoCaptureOptions = std::variant<CameraCaptureOptions, ScreenShareCaptureOptions>;

// One extra codec of a published video track.
struct SimulcastTrackInfo {
    std::string codec;
    webrtc::TrackPtr mediaTrack;
    webrtc::SenderPtr sender; // absent until its transceiver exists
    std::vector<webrtc::RtpEncoding> encodings;
};

class LocalVideoTrack : public LocalTrack, public VideoTrackViews {
public:
    static kit::Task<std::shared_ptr<LocalVideoTrack>>
    createCameraTrack(std::shared_ptr<webrtc::Engine> rtc, CameraCaptureOptions options = {});
    static kit::Task<std::shared_ptr<LocalVideoTrack>>
    createScreenShareTrack(std::shared_ptr<webrtc::Engine> rtc,
                           ScreenShareCaptureOptions options = {});

    LocalVideoTrack(TrackSource source, webrtc::StreamPtr stream, webrtc::TrackPtr track,
                    std::shared_ptr<webrtc::Engine> rtc, VideoCaptureOptions options);

    LocalTrackOptions currentOptions() const override;
    void setCurrentOptions(LocalTrackOptions options) override;
    VideoPublishOptions publishOptions;
    VideoDimensions captureDimensions() const;

    // The camera switch: captures again facing `position`. Only for camera tracks. A muted
    // track captures nothing; it keeps the position for its unmute.
    kit::Task<> setCameraPosition(CameraPosition position);

    // Applies the server's wanted layers to the main sender.
    kit::Task<> setPublishingLayers(std::vector<roomproto::SubscribedQuality> qualities, bool isSVC,
                                    bool force = false);
    static kit::Task<> setPublishingLayersForSender(
        webrtc::SenderPtr sender, std::vector<webrtc::RtpEncoding> encodings,
        std::vector<roomproto::SubscribedQuality> qualities, bool force, bool isSVC);
    // The codecs the server wants that this track does not send yet (lower case).
    kit::Task<std::vector<std::string>>
    setPublishingCodecs(std::vector<roomproto::SubscribedCodec> subscribedCodecs,
                        bool force = false);
    kit::Task<> refreshSubscribedCodecs();
    // Fails with kit::StateError "<codec> already added".
    SimulcastTrackInfo &addSimulcastTrack(const std::string &codec,
                                          std::vector<webrtc::RtpEncoding> encodings);
    void clearSimulcastState() { _simulcastCodecs.clear(); }
    const std::vector<SimulcastTrackInfo> &simulcastCodecs() const { return _simulcastCodecs; }
    SimulcastTrackInfo *simulcastCodec(const std::string &codec);
    const std::vector<roomproto::SubscribedCodec> &subscribedCodecs() const {
        return _subscribedCodecs;
    }
    // "maintainFramerate", "maintainResolution", "balanced"; anything else keeps both.
    kit::Task<> setDegradationPreference(std::string preference);
    kit::Task<> applyDegradationPreference(webrtc::SenderPtr sender);
    const std::optional<std::string> &degradationPreference() const {
        return _degradationPreference;
    }
    // Hands `mediaTrack` to the sender of every extra codec; the replacements are not awaited.
    void replaceTrackForMultiCodecSimulcast(webrtc::TrackPtr mediaTrack);

    kit::Task<bool> monitorStats() override;
    kit::Task<std::vector<VideoSenderStats>> getSenderStats();
    const std::map<std::string, int> &bitrateForLayers() const { return _bitrateForLayers; }

protected:
    void afterSenderReplaced(const webrtc::TrackPtr &track) override {
        replaceTrackForMultiCodecSimulcast(track);
    }

private:
    VideoCaptureOptions _options;
    std::vector<SimulcastTrackInfo> _simulcastCodecs; // in insertion order
    std::vector<roomproto::SubscribedCodec> _subscribedCodecs;
    std::optional<std::string> _degradationPreference;
    std::optional<std::map<std::string, VideoSenderStats>> _prevStats;
    std::map<std::string, int> _bitrateForLayers;
};

// The vp8 backup codec's encodings for `track`: no bitrate factor and never SVC.
std::vector<webrtc::RtpEncoding> computeTrackBackupEncodings(const LocalVideoTrack &track);

} // namespace roomwire
