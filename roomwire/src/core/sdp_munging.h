#pragma once

#include "kit/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Offer rewriting on a structured form of the session description: {"session": [lines],
// "media": [sections]}, each section a map with "type", "port", "protocol", "payloads",
// "direction", "msid" (when the section has one), "rtp" ([{"payload", "codec", "rate"}]),
// "fmtp" ([{"payload", "config"}]) and "ext" ([{"value", "direction"?, "uri", "config"?}]); the
// last two only when the section has such lines. Writing gives back every line that was not
// changed exactly as it was.
namespace roomwire {

// One published video track, for the start bitrate of the publisher's offers.
struct TrackBitrateInfo {
    // The track's cid.
    std::string trackId;
    // "vp8", "h264", ...
    std::string codec;
    // The first encoding's maximum bitrate / 1000.
    std::int64_t maxBitrateKbps = 0;
    bool isScreenShare = false;
};

// The header extension that carries the dependency descriptor of scalable video.
inline constexpr const char *kDependencyDescriptorUri =
    "https://aomediacodec.github.io/av1-rtp-spec/#dependency-descriptor-rtp-header-extension";

// Throws kit::FormatError when the text has no "v=" line.
kit::Value parseSdp(const std::string &sdp);
// Lines end in CRLF.
std::string writeSdp(const kit::Value &structure);

// The largest start bitrate in kbps that a sending video section asks for, or none.
std::optional<std::int64_t>
computeConnectionStartBitrate(const kit::Value &media, const std::vector<TrackBitrateInfo> &tracks,
                              std::optional<std::int64_t> setupTimeMs);
// 1000 kbps for a set-up of 1500 ms or less (or unknown), falling linearly to 300 kbps at 3500 ms.
std::int64_t computeStartBitrateCap(std::optional<std::int64_t> setupTimeMs);
// None when the section does not carry the track; else the payload of its first rtp entry of
// `codec` (any case), 0 when it has none.
std::optional<std::int64_t> findTrackCodecPayload(const kit::Value &section,
                                                  const std::string &trackId,
                                                  const std::string &codec);
void applyVideoStartBitrate(kit::Value &section, std::int64_t payload, std::int64_t kbps);
// Adds the dependency-descriptor extension to a VP9 or AV1 section that lists extensions but
// not this one, with the next free id.
void ensureVideoDDExtensionForSVC(kit::Value &section);

} // namespace roomwire
