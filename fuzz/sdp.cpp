// Session descriptions through both SDP helpers: the structured form that the publisher's offers
// are rewritten in (read, every rewrite, written), and the section reader and line editors on the
// engine's SDP parser. The structured form written twice must come out the same.

#include "kit/errors.h"
#include "platform/webrtc/sdp_helper.h"
#include "roomwire/src/core/sdp_munging.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void structured(const std::string &text) {
    kit::Value sdp;
    try {
        sdp = roomwire::parseSdp(text);
    } catch (const kit::FormatError &) {
        return;
    }
    const std::string written = roomwire::writeSdp(sdp);
    if (roomwire::writeSdp(roomwire::parseSdp(written)) != written) std::abort();

    const std::vector<roomwire::TrackBitrateInfo> tracks = {{"track", "vp8", 1500, false},
                                                            {"screen", "h264", 3000, true}};
    (void)roomwire::computeConnectionStartBitrate(sdp["media"], tracks, 2000);
    for (auto &section : sdp["media"]) {
        for (const auto &track : tracks) {
            const auto payload =
                roomwire::findTrackCodecPayload(section, track.trackId, track.codec);
            if (payload) roomwire::applyVideoStartBitrate(section, *payload, 900);
        }
        roomwire::ensureVideoDDExtensionForSVC(section);
    }
    (void)roomwire::writeSdp(sdp);
}

void engine(const std::string &text) {
    try {
        const auto sections = webrtc::sdp::parse(text);
        for (std::size_t i = 0; i < sections.size() && i < 4; ++i) {
            const int index = static_cast<int>(i);
            if (const auto mid = webrtc::sdp::midAt(text, index)) {
                (void)webrtc::sdp::indexOfMid(text, *mid);
                (void)webrtc::sdp::msidOfMid(text, *mid);
            }
            (void)webrtc::sdp::setFmtp(text, index, 96, "x-google-start-bitrate=900");
            (void)webrtc::sdp::addMediaAttribute(text, index, "extmap-allow-mixed", "");
            (void)webrtc::sdp::setMsid(text, index, {"stream", "track"});
        }
    } catch (const kit::Exception &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    structured(text);
    engine(text);
    return 0;
}
