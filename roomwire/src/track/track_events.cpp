/*
 * Builds the one-line texts of the track events, which the track's own listener writes to the log.
 * Null tracks and streams are written as "null", so an event without them can still be logged.
 */
#include "roomwire/src/track/track_events.h"

#include "roomwire/src/track/local_track.h"

namespace roomwire {

namespace {

std::string flag(bool b) { return b ? "true" : "false"; }

// Fixed notation with one decimal and no exponent: 64000 gives "64000.0" and 1234.56 gives
// "1234.6".
std::string number(double d) {
    QString s = QString::number(d, 'f', 1);
    return s.toStdString();
}

template <class T> std::string idOf(const std::shared_ptr<T> &track) {
    return track ? track->objectId() : "null";
}

} // namespace

std::string AudioSenderStatsEvent::toString() const {
    return "AudioSenderStatsEvent(currentBitrate: " + number(currentBitrate) + ")";
}

std::string VideoSenderStatsEvent::toString() const {
    std::string layers;
    // A std::map iterates in key order, so the layers appear sorted by rid and not by size: f, h,
    // q gives "f: 1700000, h: 450000, q: 160000".
    for (const auto &[rid, bps] : bitrateForLayers)
        layers += (layers.empty() ? "" : ", ") + rid + ": " + std::to_string(bps);
    return "VideoSenderStatsEvent(bitrateForLayers: {" + layers +
           "}, currentBitrate: " + std::to_string(currentBitrate) + ")";
}

std::string AudioReceiverStatsEvent::toString() const {
    return "AudioReceiverStatsEvent(currentBitrate: " + number(currentBitrate) + ")";
}

std::string VideoReceiverStatsEvent::toString() const {
    return "VideoReceiverStatsEvent(currentBitrate: " + number(currentBitrate) + ")";
}

std::string InternalTrackMuteUpdatedEvent::toString() const {
    return "InternalTrackMuteUpdatedEvent(track: " + idOf(track) + ", muted: " + flag(muted) +
           ", shouldSendSignal: " + flag(shouldSendSignal) + ")";
}

std::string LocalTrackOptionsUpdatedEvent::toString() const {
    return "LocalTrackOptionsUpdatedEvent(track: " + idOf(track) +
           ", options: " + roomwire::toString(options) + ")";
}

// Shows only the stream's id, not its tracks.
std::string TrackStreamUpdatedEvent::toString() const {
    return "TrackStreamUpdatedEvent(track: " + idOf(track) +
           ", stream: " + (stream ? stream->id() : std::string("null")) + ")";
}

} // namespace roomwire
