#pragma once

#include "kit/value.h"
#include "roomwire/src/proto/signal_messages.pb.h"

#include <optional>
#include <string>
#include <vector>

namespace roomwire {

struct RTCIceServer {
    std::vector<std::string> urls;
    std::optional<std::string> username;
    // A secret: never logged.
    std::optional<std::string> credential;

    // {"urls", "username", "credential"}, each only when present and not empty.
    kit::Value toMap() const;
    bool operator==(const RTCIceServer &) const = default;
};

// The client's own peer-connection configuration.
struct RTCConfiguration {
    std::optional<std::vector<RTCIceServer>> iceServers;
    // None or "relay".
    std::optional<std::string> iceTransportPolicy;

    RTCConfiguration copyWith(std::optional<std::vector<RTCIceServer>> servers,
                              std::optional<std::string> policy) const;
    // The map the WebRTC engine takes: "sdpSemantics" "unified-plan", "iceServers" only when
    // not empty, "iceTransportPolicy" only when set.
    kit::Value toMap() const;
};

// Asks for an ICE restart in an offer; the only offer option this client uses.
struct RTCOfferOptions {
    bool iceRestart = true;
    kit::Value toMap() const { return {{"iceRestart", iceRestart}}; }
};

// The server's ICE server; username and credential only when not empty.
RTCIceServer toSdkType(const roomproto::ICEServer &server);

// The configuration of both peer connections: the ICE servers when there are any, relay-only
// when the server asks for it.
RTCConfiguration buildRtcConfiguration(const std::vector<RTCIceServer> &iceServers,
                                       roomproto::ClientConfigSetting forceRelay);

// Texts for log lines: the TURN user name and credential show as "<redacted>".
std::string iceServersText(const std::vector<RTCIceServer> &servers);
std::string configurationText(const kit::Value &configurationMap);
// A session description for a log line: the ICE password, DTLS fingerprints and SDES keys show
// as "<redacted>".
std::string redactedSdp(const std::string &sdp);

} // namespace roomwire
