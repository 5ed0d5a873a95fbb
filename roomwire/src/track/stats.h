#pragma once

#include "kit/value.h"
#include "platform/webrtc/engine.h"

#include <optional>
#include <string>
#include <vector>

// Statistics records condensed from the engine's RTP reports, and the bitrate between two
// samples. Only the byte counts, the timestamps and the rid feed computations; the other values
// are kept as read (each checked for its type) in `fields`.
namespace roomwire {

struct CodecStats {
    std::optional<std::string> mimeType;
    std::optional<double> payloadType;
    std::optional<double> channels;
    std::optional<double> clockRate;
};

struct AudioSourceStats {
    std::optional<std::string> trackIdentifier;
    bool remoteSource = false;
    kit::Value fields = kit::Value::object();
};

struct SenderStats : CodecStats {
    std::optional<double> bytesSent;
    double timestamp = 0; // ms
    kit::Value fields = kit::Value::object();
    std::optional<double> bytes() const { return bytesSent; }
};

struct AudioSenderStats : SenderStats {
    std::optional<AudioSourceStats> source;
};

struct VideoSenderStats : SenderStats {
    std::optional<std::string> rid;
};

struct ReceiverStats : CodecStats {
    std::optional<double> bytesReceived;
    double timestamp = 0; // ms
    kit::Value fields = kit::Value::object();
    std::optional<double> bytes() const { return bytesReceived; }
};

struct AudioReceiverStats : ReceiverStats {
    std::optional<AudioSourceStats> source;
};

struct VideoReceiverStats : ReceiverStats {};

// Typed reads of one report value. A number is read as it is and a text holding a number is
// parsed (other text gives none); any other kind fails with kit::FormatError. Absent or null
// gives none.
std::optional<double> statsNumber(const kit::Value &values, const std::string &key);
// Text when present; another kind fails with kit::FormatError.
std::optional<std::string> statsText(const kit::Value &values, const std::string &key);
// True only for a present boolean true.
bool statsFlag(const kit::Value &values, const std::string &key);

std::optional<AudioSenderStats> parseAudioSenderStats(const std::vector<webrtc::StatsReport> &r);
std::vector<VideoSenderStats> parseVideoSenderStats(const std::vector<webrtc::StatsReport> &r);
std::optional<AudioReceiverStats>
parseAudioReceiverStats(const std::vector<webrtc::StatsReport> &r);
std::optional<VideoReceiverStats>
parseVideoReceiverStats(const std::vector<webrtc::StatsReport> &r);

// Bits per second between two samples; fails with kit::StateError when the timestamps do not
// increase, since no rate can be taken over no time.
double bitrateBetween(std::optional<double> currentBytes, double currentTimestamp,
                      std::optional<double> previousBytes, double previousTimestamp);

// 0 without a previous sample, without byte counts, or when the timestamps do not increase; the
// bitrate is never infinite or not a number.
template <class S> double computeBitrateForSenderStats(const S &current, const S *previous) {
    if (!previous || !current.bytes() || !previous->bytes()) return 0;
    if (!(current.timestamp > previous->timestamp)) return 0;
    return bitrateBetween(current.bytes(), current.timestamp, previous->bytes(),
                          previous->timestamp);
}

} // namespace roomwire
