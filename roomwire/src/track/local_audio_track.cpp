/*
 * Captures the microphone as a local track and reports how its sending performs. Creation obtains
 * a stream through LocalTrack::createStream and wraps its first audio track; later restarts in the
 * base class read and replace the options kept here. Starting and stopping run the base track's
 * audio steps, with a native recording start added where supported. Each monitoring call compares
 * fresh sender statistics with the previous ones to derive a bitrate.
 */
#include "roomwire/src/track/local_audio_track.h"

#include "kit/errors.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/audio_management.h"
#include "roomwire/src/track/track_events.h"

namespace roomwire {

LocalAudioTrack::LocalAudioTrack(webrtc::StreamPtr stream, webrtc::TrackPtr track,
                                 std::shared_ptr<webrtc::Engine> rtc, AudioCaptureOptions options)
    : LocalTrack(roomproto::AUDIO, TrackSource::microphone, std::move(stream), std::move(track),
                 std::move(rtc)),
      _options(options) {}

kit::Task<std::shared_ptr<LocalAudioTrack>>
LocalAudioTrack::create(std::shared_ptr<webrtc::Engine> rtc, AudioCaptureOptions options) {
    kit::Task<webrtc::StreamPtr> capture = createStream(rtc, options);
    auto stream = co_await std::move(capture);
    // front() relies on createStream, which throws when a microphone capture has no audio track.
    auto track = stream->audioTracks().front();
    co_return std::make_shared<LocalAudioTrack>(stream, track, rtc, options);
}

void LocalAudioTrack::setCurrentOptions(LocalTrackOptions options) {
    auto *audio = std::get_if<AudioCaptureOptions>(&options);
    if (!audio) throw kit::ArgumentError("options must be a AudioCaptureOptions");
    // Stores the options without touching the running capture; they take effect at the next
    // restart or recording start.
    _options = *audio;
}

kit::Task<> LocalAudioTrack::startCapture() {
    kit::Task<> logged = audioTrackStartCapture();
    co_await std::move(logged);
    // The native recording start with explicit processing options applies only where the
    // platform has one.
    if (rwPlatformSupportsExplicitAudioRecordingStart()) {
        kit::Task<> recording = startLocalRecordingFor(_options);
        co_await std::move(recording);
    }
}

kit::Task<> LocalAudioTrack::stopCapture() {
    kit::Task<> logged = audioTrackStopCapture();
    co_await std::move(logged);
}

kit::Task<std::optional<AudioSenderStats>> LocalAudioTrack::getSenderStats() {
    auto s = sender();
    // Without a sender there is nothing to query. monitorStats stores this empty result too, so
    // its next report is a new baseline.
    if (!s) co_return std::nullopt;
    kit::Task<std::vector<webrtc::StatsReport>> query = s->getStats();
    auto reports = co_await std::move(query);
    co_return parseAudioSenderStats(reports);
}

kit::Task<bool> LocalAudioTrack::monitorStats() {
    if (emitterDisposed() || !isActive()) co_return false;
    auto weak = weak_from_this();
    try {
        kit::Task<std::optional<AudioSenderStats>> query = getSenderStats();
        // The track can be destroyed while this waits, hence the weak pointer taken before. It is
        // tested first below, because isActive() on a destroyed track would be invalid.
        auto stats = co_await std::move(query);
        // A track stopped during the query emits nothing more.
        if (weak.expired() || !isActive()) co_return false;
        // A bitrate needs two samples: the first successful call just stores its stats, and the
        // second emits an event comparing both. The old sample must therefore be replaced after
        // the event.
        if (stats && _prevStats && transceiver)
            events()->emit(AudioSenderStatsEvent(
                *stats, computeBitrateForSenderStats<SenderStats>(*stats, &*_prevStats)));
        _prevStats = std::move(stats);
        co_return true;
    } catch (...) {
        logger().warning("failed to get sender stats: " + kit::describe(std::current_exception()),
                         std::current_exception());
        co_return false;
    }
}

} // namespace roomwire
