/*
 * Orders, copies and prints the records of video size and bitrate, serves the preset tables and
 * parses scalability modes. Sizes compare by area and leave ties to the encoding's own order,
 * which the rows of the preset tables also follow. Each table is a function-local static, built on
 * the first call and returned by const reference, so the reference stays good but a caller copies
 * the rows before changing them. Parsing is the one operation here that throws on bad input.
 */
#include "roomwire/src/track/video_parameters.h"

#include "kit/errors.h"

namespace roomwire {

namespace {

std::string optText(const std::optional<std::string> &v) { return v ? *v : "null"; }

// The arguments follow the field order of the encoding, frame rate before bitrate; swapped numbers
// would still compile.
VideoParameters row(int w, int h, int fps, int bps) { return {{w, h}, {fps, bps, {}, {}}}; }

} // namespace

VideoDimensions VideoDimensions::copyWith(std::optional<int> w, std::optional<int> h) const {
    // An absent argument keeps the field, while an explicit 0 replaces it.
    return {w.value_or(width), h.value_or(height)};
}

std::string VideoDimensions::toString() const {
    return "VideoDimensions(" + std::to_string(width) + "x" + std::to_string(height) + ")";
}

int VideoEncoding::compareTo(const VideoEncoding &o) const {
    // Bitrate decides first: 200000 at 15 fps ranks above 160000 at 30 fps. The priorities are
    // left out here as in operator==, so a result of 0 agrees with equality.
    if (maxBitrate != o.maxBitrate) return maxBitrate < o.maxBitrate ? -1 : 1;
    if (maxFramerate != o.maxFramerate) return maxFramerate < o.maxFramerate ? -1 : 1;
    return 0;
}

VideoEncoding VideoEncoding::copyWith(std::optional<int> bitrate,
                                      std::optional<int> framerate) const {
    // Starting from a full copy carries the two priorities over, which have no argument of their
    // own.
    VideoEncoding e = *this;
    e.maxBitrate = bitrate.value_or(maxBitrate);
    e.maxFramerate = framerate.value_or(maxFramerate);
    return e;
}

std::string VideoEncoding::toString() const {
    return "VideoEncoding(maxFramerate: " + std::to_string(maxFramerate) +
           ", maxBitrate: " + std::to_string(maxBitrate) +
           ", bitratePriority: " + optText(bitratePriority) +
           ", networkPriority: " + optText(networkPriority) + ")";
}

int VideoParameters::compareTo(const VideoParameters &o) const {
    // The 1LL factor makes the product 64-bit before it can overflow an int. Equal areas of
    // different shape fall through to the encoding, so 160x90 and 90x160 with the same encoding
    // give 0 although operator== calls them different.
    const long long a = 1LL * dimensions.width * dimensions.height;
    const long long b = 1LL * o.dimensions.width * o.dimensions.height;
    if (a != b) return a < b ? -1 : 1;
    return encoding.compareTo(o.encoding);
}

kit::Value VideoParameters::toMediaConstraintsMap() const {
    return {{"width", dimensions.width},
            {"height", dimensions.height},
            {"frameRate", encoding.maxFramerate}};
}

const std::vector<VideoParameters> &VideoParametersPresets::all169() {
    static const std::vector<VideoParameters> t = {
        row(160, 90, 15, 90000),      row(320, 180, 15, 160000),    row(384, 216, 15, 180000),
        row(640, 360, 20, 450000),    row(960, 540, 25, 800000),    row(1280, 720, 30, 1700000),
        row(1920, 1080, 30, 3000000), row(2560, 1440, 30, 5000000), row(3840, 2160, 30, 8000000)};
    return t;
}

const std::vector<VideoParameters> &VideoParametersPresets::all43() {
    static const std::vector<VideoParameters> t = {
        row(160, 120, 15, 70000),   row(240, 180, 15, 125000),    row(320, 240, 15, 140000),
        row(480, 360, 20, 330000),  row(640, 480, 20, 500000),    row(720, 540, 25, 600000),
        row(960, 720, 30, 1300000), row(1440, 1080, 30, 2300000), row(1920, 1440, 30, 3800000)};
    return t;
}

const std::vector<VideoParameters> &VideoParametersPresets::allScreenShare() {
    // 1280x720 appears twice, and so does 1920x1080; the frame rate and bitrate tell such rows
    // apart, the lower one first.
    static const std::vector<VideoParameters> t = {
        row(640, 360, 3, 200000), row(1280, 720, 5, 800000), row(1280, 720, 15, 1500000),
        row(1920, 1080, 15, 2500000), row(1920, 1080, 30, 5000000)};
    return t;
}

const std::vector<VideoParameters> &VideoParametersPresets::defaultSimulcast169() {
    // Both rows also stand in all169 with the same numbers, so a change to one table has to be
    // repeated in the other.
    static const std::vector<VideoParameters> t = {row(320, 180, 15, 160000),
                                                   row(640, 360, 20, 450000)};
    return t;
}

const std::vector<VideoParameters> &VideoParametersPresets::defaultSimulcast43() {
    // These rows repeat two of all43 and have to stay equal to them in the same way.
    static const std::vector<VideoParameters> t = {row(240, 180, 15, 125000),
                                                   row(480, 360, 20, 330000)};
    return t;
}

// "L<digit>T<digit>" at the start, then an optional suffix; anything after is ignored. The
// longest suffix wins, so "_KEY_SHIFT" is not read as "_KEY".
ScalabilityMode ScalabilityMode::parse(const std::string &text) {
    // The bounds test comes first, so an index past the end answers false instead of reading the
    // text.
    const auto digit = [&](std::size_t i) {
        return i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    // The length test guards the fixed positions after it. Only single digits fit: "L3T3_KEY"
    // passes, while "L10T1" fails because its third character is not 'T'.
    if (text.size() < 4 || text[0] != 'L' || !digit(1) || text[2] != 'T' || !digit(3))
        throw kit::FormatError("invalid scalability mode");
    ScalabilityMode mode;
    mode.spatial = text[1] - '0';
    mode.temporal = text[3] - '0';
    const std::string rest = text.substr(4);
    // rfind with position 0 only tests the start of the text. "L3T3_KEY_SHIFT" leaves
    // "_KEY_SHIFT", which matches at once; "L1T3x" matches none and leaves the suffix absent.
    for (const char *suffix : {"_KEY_SHIFT", "_KEY", "h"})
        if (rest.rfind(suffix, 0) == 0) {
            mode.suffix = suffix;
            break;
        }
    return mode;
}

std::string ScalabilityMode::toString() const {
    // Gives back what parse understood: "L2T2h" returns unchanged, but "L1T3x" comes out as
    // "L1T3".
    return "L" + std::to_string(spatial) + "T" + std::to_string(temporal) + suffix.value_or("");
}

VideoPublishOptions VideoPublishOptions::copyWith(std::optional<std::string> codec,
                                                  std::optional<std::string> mode) const {
    VideoPublishOptions o = *this;
    // An absent argument means "keep", so a scalability mode already set cannot be cleared through
    // this method.
    if (codec) o.videoCodec = *codec;
    if (mode) o.scalabilityMode = *mode;
    return o;
}

std::string VideoPublishOptions::toString() const {
    // Codec, scalability mode and backup codec are not printed, so options that differ only there
    // give the same text.
    return "VideoPublishOptions(videoEncoding: " +
           (videoEncoding ? videoEncoding->toString() : std::string("null")) +
           ", simulcast: " + (simulcast ? "true" : "false") + ")";
}

} // namespace roomwire
