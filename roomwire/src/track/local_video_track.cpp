/*
 * Builds local camera and screen share tracks, switches the camera, and turns sender statistics
 * into bitrates per layer. The factories wait for a capture stream and wrap its first video track
 * together with the options that produced it; those options later supply the capture dimensions
 * from which the backup encodings are computed. monitorStats compares each round with the one kept
 * from before, so the first successful round sets a baseline and emits nothing. setCameraPosition
 * and monitorStats hold a weak reference across their wait, since the track may be gone when they
 * resume.
 */
#include "roomwire/src/track/local_video_track.h"

#include "kit/errors.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/track_events.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace roomwire {

LocalVideoTrack::LocalVideoTrack(TrackSource source, webrtc::StreamPtr stream,
                                 webrtc::TrackPtr track, std::shared_ptr<webrtc::Engine> rtc,
                                 VideoCaptureOptions options)
    : LocalTrack(roomproto::VIDEO, source, std::move(stream), std::move(track), std::move(rtc)),
      _options(std::move(options)) {}

kit::Task<std::shared_ptr<LocalVideoTrack>>
LocalVideoTrack::createCameraTrack(std::shared_ptr<webrtc::Engine> rtc,
                                   CameraCaptureOptions options) {
    kit::Task<webrtc::StreamPtr> capture = createStream(rtc, options);
    auto stream = co_await std::move(capture);
    // front() on an empty list is undefined, so the captured stream must carry at least one video
    // track.
    auto track = stream->videoTracks().front();
    co_return std::make_shared<LocalVideoTrack>(TrackSource::camera, stream, track, rtc, options);
}

kit::Task<std::shared_ptr<LocalVideoTrack>>
LocalVideoTrack::createScreenShareTrack(std::shared_ptr<webrtc::Engine> rtc,
                                        ScreenShareCaptureOptions options) {
    kit::Task<webrtc::StreamPtr> capture = createStream(rtc, options);
    auto stream = co_await std::move(capture);
    auto track = stream->videoTracks().front();
    co_return std::make_shared<LocalVideoTrack>(TrackSource::screenShareVideo, stream, track, rtc,
                                                options);
}

// Widens either video alternative to the three-way LocalTrackOptions, so audio options cannot come
// out of a video track.
LocalTrackOptions LocalVideoTrack::currentOptions() const {
    return std::visit([](const auto &o) -> LocalTrackOptions { return o; }, _options);
}

// Audio options are the one alternative that throws; _options then stays as it was.
void LocalVideoTrack::setCurrentOptions(LocalTrackOptions options) {
    if (auto *c = std::get_if<CameraCaptureOptions>(&options)) {
        _options = *c;
        return;
    }
    if (auto *s = std::get_if<ScreenShareCaptureOptions>(&options)) {
        _options = *s;
        return;
    }
    throw kit::ArgumentError("options must be a VideoCaptureOptions");
}

VideoDimensions LocalVideoTrack::captureDimensions() const {
    return std::visit([](const auto &o) { return o.params.dimensions; }, _options);
}

// An exception from restartTrack leaves this coroutine before the extra codecs get new media and
// before _options is assigned here.
kit::Task<> LocalVideoTrack::setCameraPosition(CameraPosition position) {
    auto *camera = std::get_if<CameraCaptureOptions>(&_options);
    if (!camera) {
        logger().warning("Not a camera track");
        co_return;
    }
    // The capture parameters carry over and only the position changes. `next` is a copy, so
    // `camera`, which points into _options, is not needed after the wait.
    CameraCaptureOptions next{camera->params, position};
    if (muted()) {
        // The camera stays off: the unmute captures from the camera now chosen.
        _options = next;
        co_return;
    }
    auto weak = weak_from_this();
    kit::Task<> restarted = restartTrack(next);
    co_await std::move(restarted);
    if (weak.expired()) co_return;
    // mediaStreamTrack() is read after the restart, so the extra codecs' senders get the track in
    // use now.
    replaceTrackForMultiCodecSimulcast(mediaStreamTrack());
    _options = next;
}

// The screen share flag comes from the track's source, the dimensions from its capture options.
// `vp8` starts from default publish options, so the track's own publishOptions have no influence.
std::vector<webrtc::RtpEncoding> computeTrackBackupEncodings(const LocalVideoTrack &track) {
    VideoPublishOptions vp8;
    vp8.videoCodec = "vp8";
    return computeVideoEncodings(track.source() == TrackSource::screenShareVideo,
                                 track.captureDimensions(), vp8);
}

// Without a sender the result is an empty list, not an error. A failing getStats passes through to
// the caller; monitorStats catches it.
kit::Task<std::vector<VideoSenderStats>> LocalVideoTrack::getSenderStats() {
    auto s = sender();
    if (!s) co_return std::vector<VideoSenderStats>{};
    kit::Task<std::vector<webrtc::StatsReport>> query = s->getStats();
    auto reports = co_await std::move(query);
    co_return parseVideoSenderStats(reports);
}

// True means a completed round, even one without layers.
kit::Task<bool> LocalVideoTrack::monitorStats() {
    if (emitterDisposed() || !isActive()) co_return false;
    auto weak = weak_from_this();
    std::vector<VideoSenderStats> list;
    try {
        kit::Task<std::vector<VideoSenderStats>> query = getSenderStats();
        list = co_await std::move(query);
    } catch (...) {
        logger().warning("Failed to get sender stats: " + kit::describe(std::current_exception()),
                         std::current_exception());
        co_return false;
    }
    // A track stopped during the query emits nothing more.
    if (weak.expired() || !isActive()) co_return false;

    std::map<std::string, VideoSenderStats> stats;
    // A report without a rid is filed under "f", so a lone unnamed encoding gets an entry too. Of
    // several reports with the same key the last one wins.
    for (auto &s : list)
        stats[s.rid.value_or("f")] = s;

    if (_prevStats) {
        int total = 0;
        for (const auto &[rid, current] : stats) {
            auto prev = _prevStats->find(rid);
            // A layer first seen in this round has nothing to compare with and adds nothing to the
            // total.
            if (prev == _prevStats->end()) continue;
            // bitrateBetween throws when timestamps do not advance. Catching inside the loop
            // confines that to one layer, which the total then leaves out.
            try {
                const double rate = bitrateBetween(current.bytes(), current.timestamp,
                                                   prev->second.bytes(), prev->second.timestamp);
                // A counter reset or a wild report must not overflow the integer.
                const int layer = static_cast<int>(
                    std::clamp(std::trunc(rate), double(INT_MIN), double(INT_MAX)));
                _bitrateForLayers[rid] = layer;
                total += layer;
            } catch (...) {
                logger().warning("Failed to compute bitrate for layer: " +
                                     kit::describe(std::current_exception()),
                                 std::current_exception());
            }
        }
        events()->emit(VideoSenderStatsEvent(stats, _bitrateForLayers, total));
    }
    // Stored last, because the loop above still reads the old round. A failed query returns
    // earlier and so keeps the old baseline.
    _prevStats = std::move(stats);
    co_return true;
}

} // namespace roomwire
