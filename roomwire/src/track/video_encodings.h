#pragma once

#include "platform/webrtc/engine.h"
#include "roomwire/src/proto/model_enums.pb.h"
#include "roomwire/src/proto/models.pb.h"
#include "roomwire/src/track/video_parameters.h"

#include <optional>
#include <string>
#include <vector>

// The send encodings and announced layers of a published video track: the preset choice, the
// simulcast layers "q", "h", "f", the SVC alternative and the start-bitrate hint. Pure functions.
namespace roomwire {

inline const std::vector<std::string> videoRids = {"q", "h", "f"};
inline const std::vector<std::string> videoCodecs = {"vp8", "h264", "h265", "vp9", "av1"};
inline const std::vector<std::string> backupCodecs = {"vp8", "h264"};

// "q" LOW, "h" MEDIUM, "f" HIGH; any other rid none.
std::optional<roomproto::VideoQuality> videoQualityForRid(const std::optional<std::string> &rid);

bool isSVCCodec(const std::string &codec);
bool isVideoCodec(const std::string &codec);
// An SVC codec whose scalability mode has one spatial layer ("L1T…").
bool isSVCSimulcast(const std::string &codec, const VideoPublishOptions &options);
// "video/VP8" → "vp8"; a codec outside `videoCodecs` gives "" with a warning. A text without
// "/" fails with kit::FormatError "Invalid mimeType: <m>".
std::string mimeTypeToVideoCodecString(const std::string &mimeType);

// The microphone's single send encoding.
webrtc::RtpEncoding audioEncodingToRtcRtpEncoding(int maxBitrate = 48000);

std::vector<VideoParameters> computeSimulcastPresets(VideoDimensions dimensions, bool isScreenShare,
                                                     const VideoParameters &full);
std::vector<webrtc::RtpEncoding> encodingsFromPresets(VideoDimensions dimensions,
                                                      const std::vector<VideoParameters> &presets);
// `codec` is the lower-case codec name; without it there is no bitrate factor and no SVC.
std::vector<webrtc::RtpEncoding> computeVideoEncodings(bool isScreenShare,
                                                       VideoDimensions dimensions,
                                                       const VideoPublishOptions &options,
                                                       std::optional<std::string> codec = {});
std::vector<roomproto::VideoLayer>
computeVideoLayers(VideoDimensions dimensions, const std::vector<webrtc::RtpEncoding> &encodings,
                   bool isSVC);
// Bits per second.
int computeStartTargetBitrate(const std::string &codec, const VideoPublishOptions &options,
                              const std::vector<webrtc::RtpEncoding> &encodings);

// Cuts `encodings` to what the engine can send: with room for fewer encodings than asked, only
// the largest is kept, without its rid (a single stream is not simulcast); a scalability mode
// the engine does not list is dropped. The layers announced must be computed from the result.
std::vector<webrtc::RtpEncoding> fitEncodingsToEngine(std::vector<webrtc::RtpEncoding> encodings,
                                                      const webrtc::Capabilities &caps);

} // namespace roomwire
