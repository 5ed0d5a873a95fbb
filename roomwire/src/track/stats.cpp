/*
 * Turns raw WebRTC statistics reports into typed records and computes a bitrate from two byte
 * readings. The parsers pick reports by type, copy the listed keys that are present into `fields`,
 * and keep byte counts and codec details in separate members. Audio parsers merge several reports
 * into one record, the video sender parser returns one record per outbound report, and the video
 * receiver parser uses the first inbound one. A missing number or text stays absent instead of
 * becoming zero or empty.
 */
#include "roomwire/src/track/stats.h"

#include "kit/errors.h"

#include <cmath>
#include <cstdlib>

namespace roomwire {

namespace {

// A missing or null value writes no key, so a reader can tell "not reported" from 0. Numbers sent
// as text are stored as numbers.
void copyNumbers(const kit::Value &from, kit::Value &to, std::initializer_list<const char *> keys) {
    for (const char *k : keys)
        if (auto v = statsNumber(from, k)) to[k] = *v;
}

void copyTexts(const kit::Value &from, kit::Value &to, std::initializer_list<const char *> keys) {
    for (const char *k : keys)
        if (auto v = statsText(from, k)) to[k] = *v;
}

// Assigns all four members, so a value missing in `v` also clears what an earlier call had set.
void readCodec(CodecStats &into, const kit::Value &v) {
    into.mimeType = statsText(v, "mimeType");
    into.payloadType = statsNumber(v, "payloadType");
    into.channels = statsNumber(v, "channels");
    into.clockRate = statsNumber(v, "clockRate");
}

// The pointer leads into `reports` and is valid only as long as that vector is unchanged; null
// means that no report has the type.
const webrtc::StatsReport *firstOfType(const std::vector<webrtc::StatsReport> &reports,
                                       const std::string &type) {
    for (const auto &r : reports)
        if (r.type == type) return &r;
    return nullptr;
}

// Shared by the sender's "media-source" and the receiver's "track" reports.
AudioSourceStats readSource(const kit::Value &v) {
    AudioSourceStats s;
    copyNumbers(v, s.fields,
                {"echoReturnLossEnhancement", "audioLevel", "totalAudioEnergy",
                 "totalSamplesDuration", "echoReturnLoss"});
    s.trackIdentifier = statsText(v, "trackIdentifier");
    s.remoteSource = statsFlag(v, "remoteSource");
    return s;
}

} // namespace

// Accepts a JSON number or a text that is a number as a whole. Missing, null and unreadable text
// give nullopt, but a boolean, array or object throws.
std::optional<double> statsNumber(const kit::Value &values, const std::string &key) {
    if (!values.is_object()) return std::nullopt;
    auto it = values.find(key);
    if (it == values.end() || it->is_null()) return std::nullopt;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        const auto &text = it->get_ref<const std::string &>();
        if (text.empty()) return std::nullopt;
        char *end = nullptr;
        const double d = std::strtod(text.c_str(), &end);
        // Parsing must reach the end of the text: "12abc" stops after two characters and is
        // refused. strtod also reads "inf" and "nan", which the finite test turns away.
        if (end != text.c_str() + text.size() || !std::isfinite(d)) return std::nullopt;
        return d;
    }
    throw kit::FormatError("statistics value " + key + " is not a number");
}

// An empty text comes back as it is, and a number is not converted but throws.
std::optional<std::string> statsText(const kit::Value &values, const std::string &key) {
    if (!values.is_object()) return std::nullopt;
    auto it = values.find(key);
    if (it == values.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    throw kit::FormatError("statistics value " + key + " is not a text");
}

// Anything but a boolean true reads as false, so a value of the wrong type does not throw here.
bool statsFlag(const kit::Value &values, const std::string &key) {
    if (!values.is_object()) return false;
    auto it = values.find(key);
    return it != values.end() && it->is_boolean() && it->get<bool>();
}

// The first matching report creates the record and gives it its timestamp; with no match the
// result is nullopt. If several outbound reports are present, later ones overwrite the fields they
// carry.
std::optional<AudioSenderStats> parseAudioSenderStats(const std::vector<webrtc::StatsReport> &r) {
    std::optional<AudioSenderStats> stats;
    const auto *codec = firstOfType(r, "codec");
    for (const auto &report : r) {
        const bool outbound = report.type == "outbound-rtp";
        if (!outbound && report.type != "media-source") continue;
        if (!stats) {
            stats.emplace();
            stats->timestamp = report.timestamp;
        }
        if (outbound) {
            copyNumbers(report.values, stats->fields,
                        {"packetsSent", "packetsLost", "roundTripTime", "jitter"});
            stats->bytesSent = statsNumber(report.values, "bytesSent");
            if (codec) readCodec(*stats, codec->values);
        } else {
            stats->source = readSource(report.values);
        }
    }
    return stats;
}

std::vector<VideoSenderStats> parseVideoSenderStats(const std::vector<webrtc::StatsReport> &r) {
    std::vector<VideoSenderStats> out;
    // One codec report, the first in the list, describes every record returned here.
    const auto *codec = firstOfType(r, "codec");
    for (const auto &report : r) {
        if (report.type != "outbound-rtp") continue;
        VideoSenderStats s;
        s.timestamp = report.timestamp;
        const auto &v = report.values;
        copyNumbers(v, s.fields,
                    {"frameHeight", "frameWidth", "framesPerSecond", "firCount", "pliCount",
                     "nackCount", "packetsSent", "framesSent", "retransmittedPacketsSent",
                     "qualityLimitationResolutionChanges"});
        copyTexts(v, s.fields, {"encoderImplementation", "qualityLimitationReason"});
        s.bytesSent = statsNumber(v, "bytesSent");
        s.rid = statsText(v, "rid");
        // Jitter, loss and round trip time of a sent stream are measured at the far end, so they
        // come from the report that remoteId names. If no report has that id, the three stay
        // absent and only the id is recorded.
        if (auto remoteId = statsText(v, "remoteId")) {
            s.fields["remoteId"] = *remoteId;
            for (const auto &remote : r)
                if (remote.id == *remoteId) {
                    copyNumbers(remote.values, s.fields,
                                {"jitter", "packetsLost", "roundTripTime"});
                    break;
                }
        }
        if (codec) readCodec(s, codec->values);
        out.push_back(std::move(s));
    }
    return out;
}

// Merges "inbound-rtp" and "track" reports in the way parseAudioSenderStats does. They may come in
// either order; the first one sets the timestamp.
std::optional<AudioReceiverStats>
parseAudioReceiverStats(const std::vector<webrtc::StatsReport> &r) {
    std::optional<AudioReceiverStats> stats;
    const auto *codec = firstOfType(r, "codec");
    for (const auto &report : r) {
        const bool inbound = report.type == "inbound-rtp";
        if (!inbound && report.type != "track") continue;
        if (!stats) {
            stats.emplace();
            stats->timestamp = report.timestamp;
        }
        if (inbound) {
            copyNumbers(report.values, stats->fields,
                        {"jitter", "packetsLost", "jitterBufferDelay", "packetsReceived",
                         "concealedSamples", "concealmentEvents", "silentConcealedSamples",
                         "silentConcealmentEvents", "totalAudioEnergy", "totalSamplesDuration"});
            stats->bytesReceived = statsNumber(report.values, "bytesReceived");
            if (codec) readCodec(*stats, codec->values);
        } else {
            stats->source = readSource(report.values);
        }
    }
    return stats;
}

std::optional<VideoReceiverStats>
parseVideoReceiverStats(const std::vector<webrtc::StatsReport> &r) {
    const auto *inbound = firstOfType(r, "inbound-rtp");
    if (!inbound) return std::nullopt;
    VideoReceiverStats s;
    s.timestamp = inbound->timestamp;
    const auto &v = inbound->values;
    copyNumbers(v, s.fields,
                {"jitter", "jitterBufferDelay", "packetsLost", "framesDecoded", "framesDropped",
                 "framesReceived", "packetsReceived", "framesPerSecond", "frameWidth",
                 "frameHeight", "pliCount", "firCount", "nackCount"});
    copyTexts(v, s.fields, {"decoderImplementation"});
    s.bytesReceived = statsNumber(v, "bytesReceived");
    // The codec must match by both type and id. Without a match the codec members stay unset,
    // while the id itself is still recorded.
    if (auto codecId = statsText(v, "codecId")) {
        s.fields["codecId"] = *codecId;
        for (const auto &c : r)
            if (c.type == "codec" && c.id == *codecId) {
                readCodec(s, c.values);
                break;
            }
    }
    return s;
}

// Gives bits per second when the timestamps are in milliseconds. Example: 125000 bytes at 1000 and
// 250000 at 3000 give 125000 * 8 * 1000 / 2000 = 500000. A byte counter that went back gives a
// negative rate.
double bitrateBetween(std::optional<double> currentBytes, double currentTimestamp,
                      std::optional<double> previousBytes, double previousTimestamp) {
    // A byte count missing on either side yields 0, not an error, and this is decided before the
    // timestamps are looked at.
    if (!currentBytes || !previousBytes) return 0;
    const double span = currentTimestamp - previousTimestamp;
    // Written as a negation so that NaN is refused too, which `span <= 0` would let through. A
    // span of 0 would divide by zero.
    if (!(span > 0))
        throw kit::StateError("statistics timestamps do not increase (" +
                              std::to_string(previousTimestamp) + " to " +
                              std::to_string(currentTimestamp) + ")");
    const double rate = (*currentBytes - *previousBytes) * 8 * 1000 / span;
    // Huge counts over a tiny span can overflow to infinity. The throw keeps that from callers,
    // which would otherwise take it for a real rate.
    if (!std::isfinite(rate)) throw kit::StateError("bitrate is not a finite number");
    return rate;
}

} // namespace roomwire
