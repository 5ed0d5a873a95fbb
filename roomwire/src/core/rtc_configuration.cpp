/*
 * Turns the ICE servers and the relay setting sent by the room server into the configuration that
 * the WebRTC engine takes, and writes log texts that leave secrets out. toSdkType converts one
 * server, buildRtcConfiguration joins the servers with the relay choice, and toMap gives the
 * engine's map. The text functions work on their own copies, so masking a credential for a log
 * line does not change the configuration in use.
 */
#include "roomwire/src/core/rtc_configuration.h"

namespace roomwire {

namespace {

constexpr const char *kRedacted = "<redacted>";

bool present(const std::optional<std::string> &s) { return s && !s->empty(); }

} // namespace

kit::Value RTCIceServer::toMap() const {
    kit::Value map = kit::Value::object();
    if (!urls.empty()) map["urls"] = urls;
    if (present(username)) map["username"] = *username;
    if (present(credential)) map["credential"] = *credential;
    return map;
}

// An argument left at nullopt keeps the present value, while an empty server list replaces it, so
// copyWith(nullopt, "relay") changes only the policy. No argument can put a field back to none.
RTCConfiguration RTCConfiguration::copyWith(std::optional<std::vector<RTCIceServer>> servers,
                                            std::optional<std::string> policy) const {
    RTCConfiguration copy = *this;
    if (servers) copy.iceServers = std::move(servers);
    if (policy) copy.iceTransportPolicy = std::move(policy);
    return copy;
}

kit::Value RTCConfiguration::toMap() const {
    kit::Value map = {{"sdpSemantics", "unified-plan"}};
    // An unset list and an empty one give the same map, without the key.
    if (iceServers && !iceServers->empty()) {
        kit::Value list = kit::Value::array();
        for (const auto &server : *iceServers)
            list.push_back(server.toMap());
        map["iceServers"] = std::move(list);
    }
    if (iceTransportPolicy) map["iceTransportPolicy"] = *iceTransportPolicy;
    return map;
}

RTCIceServer toSdkType(const roomproto::ICEServer &server) {
    RTCIceServer out;
    out.urls.assign(server.urls().begin(), server.urls().end());
    if (!server.username().empty()) out.username = server.username();
    if (!server.credential().empty()) out.credential = server.credential();
    return out;
}

RTCConfiguration buildRtcConfiguration(const std::vector<RTCIceServer> &iceServers,
                                       roomproto::ClientConfigSetting forceRelay) {
    RTCConfiguration configuration;
    if (!iceServers.empty()) configuration.iceServers = iceServers;
    // With another setting the policy stays unset, and toMap then leaves the key out.
    if (forceRelay == roomproto::ENABLED) configuration.iceTransportPolicy = "relay";
    return configuration;
}

std::string iceServersText(const std::vector<RTCIceServer> &servers) {
    std::string out = "[";
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (i > 0) out += ", ";
        out += "RTCIceServer(urls: [";
        for (std::size_t u = 0; u < servers[i].urls.size(); ++u)
            out += (u > 0 ? ", " : "") + servers[i].urls[u];
        out += "]";
        // Tests only whether the value is set, unlike toMap, so an empty user name still shows as
        // redacted.
        if (servers[i].username) {
            out += ", username: ";
            out += kRedacted;
        }
        if (servers[i].credential) {
            out += ", credential: ";
            out += kRedacted;
        }
        out += ")";
    }
    return out + "]";
}

std::string configurationText(const kit::Value &configurationMap) {
    // Works on a copy, so the caller's map keeps its real credentials.
    kit::Value copy = configurationMap;
    if (copy.is_object() && copy.contains("iceServers") && copy["iceServers"].is_array()) {
        for (auto &server : copy["iceServers"]) {
            if (!server.is_object()) continue;
            if (server.contains("username")) server["username"] = kRedacted;
            if (server.contains("credential")) server["credential"] = kRedacted;
        }
    }
    return copy.dump();
}

std::string redactedSdp(const std::string &sdp) {
    static const char *const kSecretAttributes[] = {"a=ice-pwd:", "a=fingerprint:", "a=crypto:"};
    std::string out;
    out.reserve(sdp.size());
    std::size_t start = 0;
    while (start < sdp.size()) {
        std::size_t end = sdp.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = sdp.size();
        std::string line = sdp.substr(start, end - start);
        // The CR is taken off before the comparison and put back afterwards, so a masked CRLF line
        // still ends in CRLF.
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.pop_back();
        for (const char *attribute : kSecretAttributes) {
            // Matches only at the start of the line: "a=ice-pwd:abc" becomes
            // "a=ice-pwd:<redacted>", with the whole rest of the line replaced.
            if (line.rfind(attribute, 0) == 0) {
                line = std::string(attribute) + kRedacted;
                break;
            }
        }
        out += line;
        if (cr) out += '\r';
        if (!last) out += '\n';
        // For a last line without a line feed, end is the size of the text, so start passes it and
        // the loop ends.
        start = end + 1;
    }
    return out;
}

} // namespace roomwire
