#pragma once

#include <optional>
#include <string>

namespace webrtc {

// webrtcbin takes TURN servers as "turn(s)://user:pass@host:port?…" and its STUN server as
// "stun://host:port". These turn the room server's "turn:host:port?transport=udp" style URLs
// into that form. The user name and password are percent-encoded, so that no character of them
// can change where the URI points. None when the URL is not of the kind asked for.
std::optional<std::string> turnServerUri(const std::string &url, const std::string &user,
                                         const std::string &password);
std::optional<std::string> stunServerUri(const std::string &url);

} // namespace webrtc
