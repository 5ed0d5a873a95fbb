#pragma once

#include "kit/value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The size, frame rate and bitrate records of video capture and publishing, and the preset tables
// the encodings are chosen from.
namespace roomwire {

struct VideoDimensions {
    int width = 0;
    int height = 0;
    bool operator==(const VideoDimensions &) const = default;
    VideoDimensions copyWith(std::optional<int> width = {}, std::optional<int> height = {}) const;
    // "VideoDimensions(<w>x<h>)"
    std::string toString() const;
};

struct VideoEncoding {
    int maxFramerate = 0; // frames per second
    int maxBitrate = 0;   // bits per second
    // Never set in this system; part of the text form only.
    std::optional<std::string> bitratePriority;
    std::optional<std::string> networkPriority;

    bool operator==(const VideoEncoding &o) const {
        return maxFramerate == o.maxFramerate && maxBitrate == o.maxBitrate;
    }
    // By bitrate, then frame rate.
    int compareTo(const VideoEncoding &o) const;
    VideoEncoding copyWith(std::optional<int> maxBitrate = {},
                           std::optional<int> maxFramerate = {}) const;
    std::string toString() const;
};

struct VideoParameters {
    VideoDimensions dimensions;
    VideoEncoding encoding;

    bool operator==(const VideoParameters &o) const {
        return dimensions == o.dimensions && encoding == o.encoding;
    }
    // By area, then by encoding.
    int compareTo(const VideoParameters &o) const;
    // {"width", "height", "frameRate"}: the capture constraints of this size.
    kit::Value toMediaConstraintsMap() const;
};

struct VideoParametersPresets {
    static const std::vector<VideoParameters> &all169();
    static const std::vector<VideoParameters> &all43();
    static const std::vector<VideoParameters> &allScreenShare();
    static const std::vector<VideoParameters> &defaultSimulcast169();
    static const std::vector<VideoParameters> &defaultSimulcast43();
};

// "L<spatial>T<temporal>" with an optional suffix "h", "_KEY" or "_KEY_SHIFT".
struct ScalabilityMode {
    int spatial = 1;
    int temporal = 1;
    std::optional<std::string> suffix;

    // Fails with kit::FormatError "invalid scalability mode".
    static ScalabilityMode parse(const std::string &text);
    std::string toString() const;
};

struct BackupVideoCodec {
    bool enabled = true;
    std::string codec = "vp8";
    bool simulcast = true;
};

struct VideoPublishOptions {
    std::optional<VideoEncoding> videoEncoding; // always absent here
    bool simulcast = true;
    std::string videoCodec = "vp8";
    std::optional<std::string> scalabilityMode;
    BackupVideoCodec backupVideoCodec;

    VideoPublishOptions copyWith(std::optional<std::string> videoCodec = {},
                                 std::optional<std::string> scalabilityMode = {}) const;
    std::string toString() const;
};

} // namespace roomwire
