/*
 * Works out how a video is sent: bitrate, frame rate and scale for each encoding, and the layer
 * descriptions that go with them. computeVideoEncodings() first picks one encoding for the capture
 * size, then returns either a single scalable encoding or a simulcast list built from presets.
 * fitEncodingsToEngine() cuts such a list down to what the engine can send, and
 * computeVideoLayers() and computeStartTargetBitrate() read layers and a bitrate off a list.
 * Simulcast lists run from the lowest layer to the full one, and the rids and the fallback to one
 * encoding depend on that order.
 */
#include "roomwire/src/track/video_encodings.h"

#include "kit/errors.h"
#include "roomwire/src/support/logger.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace roomwire {

namespace {

std::string lower(const std::string &s) {
    return QString::fromStdString(s).toLower().toStdString();
}

// Larger side over smaller side. A zero side makes it infinite or not a number, and the 4:3
// table is taken for it.
bool uses169(VideoDimensions d) {
    // Larger over smaller makes portrait and landscape equal. For 1280x800 the ratio is 1.6, which
    // is 0.18 from 16:9 and 0.27 from 4:3, so the 16:9 table is used.
    const double ratio = static_cast<double>(std::max(d.width, d.height)) /
                         static_cast<double>(std::min(d.width, d.height));
    const double d169 = std::abs(ratio - 16.0 / 9.0);
    const double d43 = std::abs(ratio - 4.0 / 3.0);
    return d169 < d43;
}

const std::vector<VideoParameters> &presetsForDimensions(bool isScreenShare, VideoDimensions d) {
    if (isScreenShare) return VideoParametersPresets::allScreenShare();
    return uses169(d) ? VideoParametersPresets::all169() : VideoParametersPresets::all43();
}

// Takes the first preset at least as wide as the capture's longest side, so the table must run
// from narrow to wide and must not be empty. With presets 640, 1280 and 1920 wide, a 960x540
// capture gets the 1280 one.
VideoEncoding findAppropriateEncoding(bool isScreenShare, VideoDimensions d,
                                      const std::optional<std::string> &codec) {
    const auto &presets = presetsForDimensions(isScreenShare, d);
    const int size = std::max(d.width, d.height);
    // A capture larger than every preset keeps this last one.
    VideoEncoding encoding = presets.back().encoding;
    for (const auto &p : presets)
        if (p.dimensions.width >= size) {
            encoding = p.encoding;
            break;
        }
    // These codecs need fewer bits for a like picture: 1000000 becomes 700000 for av1 and 850000
    // for vp9. `encoding` is a copy, so the shared preset table stays unchanged.
    if (codec) {
        if (*codec == "av1") encoding.maxBitrate = static_cast<int>(encoding.maxBitrate * 0.7);
        if (*codec == "vp9") encoding.maxBitrate = static_cast<int>(encoding.maxBitrate * 0.85);
    }
    return encoding;
}

// The ratio of two longest sides, 1.0 where it would not be a finite positive number (a capture
// or preset with a zero side): scales and layer sizes must stay usable numbers.
double sideRatio(VideoDimensions a, VideoDimensions b) {
    const double r = static_cast<double>(std::max(a.width, a.height)) /
                     static_cast<double>(std::max(b.width, b.height));
    return std::isfinite(r) && r > 0 ? r : 1.0;
}

// Keeps a lower layer from asking for more than the full one. The frame rate is held to the full
// layer's; the bitrate is held to it only when the capture is no larger than the preset. For a 640
// wide preset, a 1280 capture gives ratio 2 and keeps the preset's bitrate, while a 480 capture
// gives 0.75 and takes the smaller of the two.
VideoParameters clampSimulcastPreset(const VideoParameters &preset, VideoDimensions dimensions,
                                     const VideoParameters &full) {
    const double ratio =
        static_cast<double>(std::max(dimensions.width, dimensions.height)) /
        static_cast<double>(std::max(preset.dimensions.width, preset.dimensions.height));
    const int fps = std::min(preset.encoding.maxFramerate, full.encoding.maxFramerate);
    const int bitrate = (ratio > 1 || std::isnan(ratio))
                            ? preset.encoding.maxBitrate
                            : std::min(preset.encoding.maxBitrate, full.encoding.maxBitrate);
    if (fps == preset.encoding.maxFramerate && bitrate == preset.encoding.maxBitrate) return preset;
    return {preset.dimensions, preset.encoding.copyWith(bitrate, fps)};
}

std::string encodingsText(const std::vector<webrtc::RtpEncoding> &list) {
    std::string s = "[";
    for (const auto &e : list) {
        // More than the opening bracket means an entry is already there and needs a separator.
        if (s.size() > 1) s += ", ";
        s += "{rid: " + e.rid.value_or("null") +
             ", maxBitrate: " + std::to_string(e.maxBitrate.value_or(0)) + "}";
    }
    return s + "]";
}

// Rounds down, so 541 at scale 2 gives 270. The scale must be positive; computeVideoLayers() sees
// to that before calling.
int floorDiv(int side, double scale) { return static_cast<int>(std::floor(side / scale)); }

} // namespace

// An empty optional equals none of the letters, so a missing rid gives nullopt just as an unknown
// one does.
std::optional<roomproto::VideoQuality> videoQualityForRid(const std::optional<std::string> &rid) {
    if (rid == "q") return roomproto::LOW;
    if (rid == "h") return roomproto::MEDIUM;
    if (rid == "f") return roomproto::HIGH;
    return std::nullopt;
}

bool isSVCCodec(const std::string &codec) {
    const auto c = lower(codec);
    return c == "vp9" || c == "av1";
}

bool isVideoCodec(const std::string &codec) {
    const auto c = lower(codec);
    return std::find(videoCodecs.begin(), videoCodecs.end(), c) != videoCodecs.end();
}

bool isSVCSimulcast(const std::string &codec, const VideoPublishOptions &options) {
    // rfind with position 0 tests for a prefix: "L1T3", with one spatial layer, matches and
    // "L3T3_KEY" does not.
    return isSVCCodec(codec) && options.scalabilityMode &&
           options.scalabilityMode->rfind("L1T", 0) == 0;
}

// Takes the part between the first slash and a possible second one, in lower case: "video/VP9" is
// looked up as "vp9". An unsupported codec is logged and gives an empty text, while a text without
// a slash throws.
std::string mimeTypeToVideoCodecString(const std::string &mimeType) {
    const auto slash = mimeType.find('/');
    if (slash == std::string::npos) throw kit::FormatError("Invalid mimeType: " + mimeType);
    auto rest = mimeType.substr(slash + 1);
    const auto c = lower(rest.substr(0, rest.find('/')));
    if (std::find(videoCodecs.begin(), videoCodecs.end(), c) != videoCodecs.end()) return c;
    logger().warning("Video codec not supported: " + c);
    return "";
}

webrtc::RtpEncoding audioEncodingToRtcRtpEncoding(int maxBitrate) {
    webrtc::RtpEncoding e;
    e.active = true;
    e.maxBitrate = maxBitrate;
    e.numTemporalLayers = 1;
    e.scaleResolutionDownBy = 1.0;
    e.priority = "low";
    return e;
}

// The longest side decides the number of layers: from 960 up to three, from 480 two, below that
// only the full one. So 1280x720 gives low, mid and full, 640x360 gives low and full, and 320x180
// gives full alone. The result must stay in this order, since encodingsFromPresets() assigns rids
// by position.
std::vector<VideoParameters> computeSimulcastPresets(VideoDimensions dimensions, bool isScreenShare,
                                                     const VideoParameters &full) {
    std::vector<VideoParameters> defaults;
    if (isScreenShare) {
        // One lower layer with half of each side and a quarter of the bitrate, but at least
        // 150000: 2000000 gives 500000, and 400000 gives 150000 instead of 100000. With a single
        // default, a screen share has at most two layers.
        defaults.push_back(
            {{full.dimensions.width / 2, full.dimensions.height / 2},
             {full.encoding.maxFramerate, std::max(150000, full.encoding.maxBitrate / 4), {}, {}}});
    } else {
        defaults = uses169(full.dimensions) ? VideoParametersPresets::defaultSimulcast169()
                                            : VideoParametersPresets::defaultSimulcast43();
    }
    // The picks of low and mid below go by position and rely on this sort.
    std::stable_sort(defaults.begin(), defaults.end(),
                     [](const auto &a, const auto &b) { return a.compareTo(b) < 0; });
    if (defaults.empty()) return {full};
    const auto low = defaults[0];
    const auto mid = defaults.size() >= 2 ? std::optional(defaults[1]) : std::nullopt;
    const int size = std::max(dimensions.width, dimensions.height);
    if (size >= 960 && mid)
        return {clampSimulcastPreset(low, dimensions, full),
                clampSimulcastPreset(*mid, dimensions, full), full};
    if (size >= 480) return {clampSimulcastPreset(low, dimensions, full), full};
    return {full};
}

std::vector<webrtc::RtpEncoding> encodingsFromPresets(VideoDimensions dimensions,
                                                      const std::vector<VideoParameters> &presets) {
    std::vector<webrtc::RtpEncoding> out;
    // Stops at the shorter of the two lists, so presets beyond the known rids are dropped.
    for (std::size_t i = 0; i < presets.size() && i < videoRids.size(); ++i) {
        const auto &p = presets[i];
        webrtc::RtpEncoding e;
        e.rid = videoRids[i];
        e.active = true;
        e.maxBitrate = p.encoding.maxBitrate;
        e.maxFramerate = p.encoding.maxFramerate;
        // A layer is never scaled up: a 1280 capture with a 640 preset gives 2.0, while a 320
        // capture would give 0.5 and is held at 1.0.
        e.scaleResolutionDownBy = std::max(1.0, sideRatio(dimensions, p.dimensions));
        e.priority = "low";
        out.push_back(e);
    }
    return out;
}

std::vector<webrtc::RtpEncoding> computeVideoEncodings(bool isScreenShare,
                                                       VideoDimensions dimensions,
                                                       const VideoPublishOptions &options,
                                                       std::optional<std::string> codec) {
    const auto encoding = findAppropriateEncoding(isScreenShare, dimensions, codec);
    logger().fine([&] { return "using video encoding " + encoding.toString(); });
    // The top layer has the capture's own size, so its scale comes out as 1.0.
    const VideoParameters full{dimensions, encoding};

    if (codec && options.scalabilityMode && isSVCCodec(options.videoCodec)) {
        logger().info("using svc with scalabilityMode " + *options.scalabilityMode);
        // Scalable coding carries its spatial layers inside one stream, so there is a single
        // encoding at full size and it needs no rid.
        webrtc::RtpEncoding e;
        e.active = true;
        e.maxBitrate = encoding.maxBitrate;
        e.maxFramerate = encoding.maxFramerate;
        e.scaleResolutionDownBy = 1.0;
        e.priority = "low";
        e.scalabilityMode = *options.scalabilityMode;
        std::vector<webrtc::RtpEncoding> out{e};
        logger().fine([&] { return "encodings " + encodingsText(out); });
        return out;
    }
    return encodingsFromPresets(dimensions,
                                computeSimulcastPresets(dimensions, isScreenShare, full));
}

// For scalable coding the layers are derived from the first encoding: each step down halves both
// sides and divides the bitrate by three, rounded up. With 1280x720, 1700000 and three spatial
// layers this gives 1280x720 at 1700000, 640x360 at 566667 and 320x180 at 188889. Otherwise each
// encoding gives one layer in the same order.
std::vector<roomproto::VideoLayer>
computeVideoLayers(VideoDimensions dimensions, const std::vector<webrtc::RtpEncoding> &encodings,
                   bool isSVC) {
    std::vector<roomproto::VideoLayer> layers;
    if (isSVC) {
        const auto mode = ScalabilityMode::parse(
            encodings.empty() ? "L3T3_KEY" : encodings[0].scalabilityMode.value_or("L3T3_KEY"));
        const long long b = encodings.empty() ? 0 : encodings[0].maxBitrate.value_or(0);
        const roomproto::VideoQuality qualities[] = {roomproto::HIGH, roomproto::MEDIUM,
                                                     roomproto::LOW};
        long long divisor = 1;
        for (int i = 0; i < mode.spatial; ++i, divisor *= 3) {
            roomproto::VideoLayer layer;
            // Only three qualities exist in the table; a further layer leaves its quality unset
            // instead of reading past the end.
            if (i < 3) layer.set_quality(qualities[i]);
            layer.set_width(static_cast<std::uint32_t>(std::max(0, dimensions.width >> i)));
            layer.set_height(static_cast<std::uint32_t>(std::max(0, dimensions.height >> i)));
            layer.set_bitrate(static_cast<std::uint32_t>((b + divisor - 1) / divisor));
            layers.push_back(layer);
        }
        return layers;
    }
    for (const auto &e : encodings) {
        roomproto::VideoLayer layer;
        auto quality = videoQualityForRid(e.rid);
        // A single encoding without a known rid is the whole picture, so it counts as high; a
        // known rid still decides for itself.
        if (!quality && encodings.size() == 1) quality = roomproto::HIGH;
        if (quality) layer.set_quality(*quality);
        double scale = e.scaleResolutionDownBy.value_or(1.0);
        // Keeps the division below from yielding an infinite or negative size, which could not be
        // cast sensibly.
        if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
        layer.set_width(static_cast<std::uint32_t>(std::max(0, floorDiv(dimensions.width, scale))));
        layer.set_height(
            static_cast<std::uint32_t>(std::max(0, floorDiv(dimensions.height, scale))));
        layer.set_bitrate(static_cast<std::uint32_t>(std::max(0, e.maxBitrate.value_or(0))));
        layers.push_back(layer);
    }
    return layers;
}

// With several spatial layers in one stream, the first encoding already holds the whole bitrate.
// Otherwise the encodings are added up: 160000, 450000 and 1700000 give 2310000. A missing bitrate
// counts as 0.
int computeStartTargetBitrate(const std::string &codec, const VideoPublishOptions &options,
                              const std::vector<webrtc::RtpEncoding> &encodings) {
    if (encodings.empty()) return 0;
    if (isSVCCodec(codec) && !isSVCSimulcast(codec, options))
        return encodings[0].maxBitrate.value_or(0);
    return std::accumulate(encodings.begin(), encodings.end(), 0,
                           [](int sum, const auto &e) { return sum + e.maxBitrate.value_or(0); });
}

std::vector<webrtc::RtpEncoding> fitEncodingsToEngine(std::vector<webrtc::RtpEncoding> encodings,
                                                      const webrtc::Capabilities &caps) {
    // At least one encoding is allowed even if the engine reports 0.
    const auto limit = static_cast<std::size_t>(std::max(1, caps.maxSendEncodings));
    if (encodings.size() > limit) {
        // The last entry is the full layer in a simulcast list. It is copied out before the list
        // is replaced, and loses its rid because no other stream is left to tell it from.
        auto largest = encodings.back();
        largest.rid.reset();
        encodings = {largest};
    }
    // A scalability mode the engine does not list is removed, but the encoding itself stays and is
    // sent without one.
    for (auto &e : encodings)
        if (e.scalabilityMode &&
            std::find(caps.scalabilityModes.begin(), caps.scalabilityModes.end(),
                      *e.scalabilityMode) == caps.scalabilityModes.end())
            e.scalabilityMode.reset();
    return encodings;
}

} // namespace roomwire
