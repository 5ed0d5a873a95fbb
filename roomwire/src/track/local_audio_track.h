/*
 * Declares the microphone track, whose options feed both its capture and its native recording
 * start, and whose last statistics feed its bitrate events.
 */
#pragma once

#include "roomwire/src/track/local_track.h"
#include "roomwire/src/track/stats.h"

namespace roomwire {

class LocalAudioTrack : public LocalTrack {
public:
    // Captures the microphone with `options`.
    static kit::Task<std::shared_ptr<LocalAudioTrack>> create(std::shared_ptr<webrtc::Engine> rtc,
                                                              AudioCaptureOptions options = {});

    LocalTrackOptions currentOptions() const override { return _options; }
    void setCurrentOptions(LocalTrackOptions options) override;
    AudioPublishOptions publishOptions;

    kit::Task<> startCapture() override;
    kit::Task<> stopCapture() override;
    kit::Task<bool> monitorStats() override;
    kit::Task<std::optional<AudioSenderStats>> getSenderStats();

    LocalAudioTrack(webrtc::StreamPtr stream, webrtc::TrackPtr track,
                    std::shared_ptr<webrtc::Engine> rtc, AudioCaptureOptions options);

private:
    // Read by LocalTrack::restartTrack through currentOptions(), so an unmute captures with the
    // latest stored values.
    AudioCaptureOptions _options;
    // The previous sample for the bitrate; empty until a query succeeds, and a failed query leaves
    // it unchanged.
    std::optional<AudioSenderStats> _prevStats;
};

} // namespace roomwire
