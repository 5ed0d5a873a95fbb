/*
 * Turns options into short text, choosing the form by the alternative the variant holds and
 * leaving some settings out.
 */
#include "roomwire/src/track/options.h"

namespace roomwire {

namespace {
std::string flag(bool b) { return b ? "true" : "false"; }
} // namespace

std::string AudioPublishOptions::toString() const {
    // An absent bitrate prints as "null", which keeps it apart from an explicit 0.
    return "AudioPublishOptions(encoding: " +
           (encodingMaxBitrate ? std::to_string(*encodingMaxBitrate) : std::string("null")) +
           ", dtx: " + flag(dtx) + ", red: " + flag(red) + ", preConnect: " + flag(preConnect) +
           ")";
}

std::string optionsKindName(const LocalTrackOptions &options) {
    // The case numbers follow the order of alternatives in LocalTrackOptions, with 2 falling to
    // the default. Reordering the variant would swap the names without a compile error.
    switch (options.index()) {
    case 0:
        return "AudioCaptureOptions";
    case 1:
        return "CameraCaptureOptions";
    default:
        return "ScreenShareCaptureOptions";
    }
}

std::string toString(const LocalTrackOptions &options) {
    if (auto *c = std::get_if<CameraCaptureOptions>(&options))
        return "CameraCaptureOptions(" + c->params.dimensions.toString() + ", " +
               (c->cameraPosition == CameraPosition::front ? "front" : "back") + ")";
    if (auto *s = std::get_if<ScreenShareCaptureOptions>(&options))
        return "ScreenShareCaptureOptions(" + s->params.dimensions.toString() + ")";
    return "AudioCaptureOptions()";
}

} // namespace roomwire
