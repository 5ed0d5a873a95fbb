/*
 * Switches received tracks on and off with start and stop, and turns receiver statistics into
 * events. For monitoring, the audio and video classes supply a typed query and the storage for the
 * previous round, while the shared template in RemoteTrack asks, compares and emits. The first
 * successful round only fills that storage, because an event needs two rounds.
 */
#include "roomwire/src/track/remote_tracks.h"

#include "kit/errors.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/track_events.h"

namespace roomwire {

namespace {

// Serves audio and video through the `parse` pointer. `receiver` is held by value in the coroutine
// frame, so the query does not depend on the track's member during the wait. A null receiver gives
// the same empty answer as a list without matching reports.
template <class Stats>
kit::Task<std::optional<Stats>>
receiverStats(webrtc::ReceiverPtr receiver,
              std::optional<Stats> (*parse)(const std::vector<webrtc::StatsReport> &)) {
    if (!receiver) co_return std::nullopt;
    kit::Task<std::vector<webrtc::StatsReport>> query = receiver->getStats();
    auto reports = co_await std::move(query);
    co_return parse(reports);
}

} // namespace

RemoteTrack::RemoteTrack(roomproto::TrackType kind, TrackSource source, webrtc::StreamPtr stream,
                         webrtc::TrackPtr track, webrtc::ReceiverPtr r)
    : Track(kind, source, std::move(stream), std::move(track)) {
    // An inherited member cannot appear in the initializer list, so it is assigned here.
    receiver = std::move(r);
}

kit::Task<bool> RemoteTrack::start() {
    kit::Task<bool> base = Track::start();
    const bool started = co_await std::move(base);
    if (started) enable();
    co_return started;
}

kit::Task<bool> RemoteTrack::stop() {
    kit::Task<bool> base = Track::stop();
    const bool stopped = co_await std::move(base);
    // Disables even when the base reports false, unless the track is muted; only that combination
    // leaves the media as it is.
    if (stopped || !muted()) disable();
    co_return stopped;
}

template <class Stats, class Event>
kit::Task<bool>
RemoteTrack::monitorReceiverStats(std::function<kit::Task<std::optional<Stats>>()> query,
                                  std::optional<Stats> &prev) {
    // Activity is tested here and again after the query, because it may change during the wait.
    if (!receiver || emitterDisposed() || !isActive()) co_return false;
    auto weak = weak_from_this();
    // Parsing throws kit::FormatError for a figure of the wrong type. Like a failed query, that
    // ends the round with false and leaves `prev` at its old figures.
    try {
        kit::Task<std::optional<Stats>> asked = query();
        auto stats = co_await std::move(asked);
        // A track stopped during the query emits nothing more.
        if (weak.expired() || !isActive()) co_return false;
        if (stats && prev && receiver)
            events()->emit(
                Event(*stats, computeBitrateForSenderStats<ReceiverStats>(*stats, &*prev)));
        // `prev` refers to a member of the track, so it may be touched only after the weak check.
        // An empty answer is stored too, and then the next round has nothing to compare with and
        // emits nothing.
        prev = std::move(stats);
        co_return true;
    } catch (...) {
        logger().warning("Failed to monitor stats: " + kit::describe(std::current_exception()),
                         std::current_exception());
        co_return false;
    }
}

RemoteAudioTrack::RemoteAudioTrack(TrackSource source, webrtc::StreamPtr stream,
                                   webrtc::TrackPtr track, webrtc::ReceiverPtr receiver)
    : RemoteTrack(roomproto::AUDIO, source, std::move(stream), std::move(track),
                  std::move(receiver)) {}

kit::Task<> RemoteAudioTrack::startCapture() {
    kit::Task<> logged = audioTrackStartCapture();
    co_await std::move(logged);
}

kit::Task<> RemoteAudioTrack::stopCapture() {
    kit::Task<> logged = audioTrackStopCapture();
    co_await std::move(logged);
}

kit::Task<std::optional<AudioReceiverStats>> RemoteAudioTrack::getReceiverStats() {
    return receiverStats(receiver, &parseAudioReceiverStats);
}

// The lambda's bare `this` is read when query() runs, ahead of the first wait in
// monitorReceiverStats; receiverStats then works on its own copy of the receiver.
kit::Task<bool> RemoteAudioTrack::monitorStats() {
    return monitorReceiverStats<AudioReceiverStats, AudioReceiverStatsEvent>(
        [this] { return getReceiverStats(); }, _prevStats);
}

RemoteVideoTrack::RemoteVideoTrack(TrackSource source, webrtc::StreamPtr stream,
                                   webrtc::TrackPtr track, webrtc::ReceiverPtr receiver)
    : RemoteTrack(roomproto::VIDEO, source, std::move(stream), std::move(track),
                  std::move(receiver)) {}

kit::Task<std::optional<VideoReceiverStats>> RemoteVideoTrack::getReceiverStats() {
    return receiverStats(receiver, &parseVideoReceiverStats);
}

kit::Task<bool> RemoteVideoTrack::monitorStats() {
    return monitorReceiverStats<VideoReceiverStats, VideoReceiverStatsEvent>(
        [this] { return getReceiverStats(); }, _prevStats);
}

} // namespace roomwire
