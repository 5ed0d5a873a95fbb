#pragma once

// Reading and rewriting session descriptions through GStreamer's SDP parser.

#include <optional>
#include <string>
#include <vector>

namespace webrtc::sdp {

struct Msid {
    std::string streamId;
    std::string trackId;
    bool operator==(const Msid &) const = default;
};

struct MediaSection {
    std::string kind; // "audio", "video", "application"
    std::optional<std::string> mid;
    std::string direction; // "sendrecv" when the section carries none
    std::optional<Msid> msid;
    // "<payload> <encoding>/<clock>[/<channels>]" of each a=rtpmap, in order.
    std::vector<std::string> rtpmaps;
    std::vector<std::string> fmtps;
    std::vector<std::string> extmaps;
};

// Throws kit::FormatError when the text is not a session description.
std::vector<MediaSection> parse(const std::string &sdp);

// The m-line index of `mid`, if a section carries it.
std::optional<int> indexOfMid(const std::string &sdp, const std::string &mid);
std::optional<std::string> midAt(const std::string &sdp, int mlineIndex);
std::optional<Msid> msidOfMid(const std::string &sdp, const std::string &mid);

// Appends "a=<attribute>[:<value>]" to the section at `mlineIndex`; returns the new text.
std::string addMediaAttribute(const std::string &sdp, int mlineIndex, const std::string &key,
                              const std::string &value);
// Replaces the a=fmtp line of `payload` in the section (adding it when missing).
std::string setFmtp(const std::string &sdp, int mlineIndex, int payload, const std::string &params);
// Sets the a=msid of a section.
std::string setMsid(const std::string &sdp, int mlineIndex, const Msid &msid);

} // namespace webrtc::sdp
