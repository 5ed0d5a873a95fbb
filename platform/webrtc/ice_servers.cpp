/*
 * Rewrites ICE server URLs into the URI form webrtcbin takes, giving none for an unexpected scheme
 * or an empty remainder.
 */
#include "platform/webrtc/ice_servers.h"

#include <QByteArray>
#include <QUrl>

namespace webrtc {

namespace {

struct SplitUrl {
    std::string scheme;
    std::string rest;
};

std::optional<SplitUrl> split(const std::string &url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return std::nullopt;
    SplitUrl out{url.substr(0, colon), url.substr(colon + 1)};
    if (out.rest.rfind("//", 0) == 0) out.rest = out.rest.substr(2);
    if (out.rest.empty()) return std::nullopt;
    return out;
}

// Escapes the URI's own separators too: "a:b@c" becomes "a%3Ab%40c".
std::string encoded(const std::string &text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

} // namespace

std::optional<std::string> turnServerUri(const std::string &url, const std::string &user,
                                         const std::string &password) {
    const auto parts = split(url);
    if (!parts || (parts->scheme != "turn" && parts->scheme != "turns")) return std::nullopt;
    return parts->scheme + "://" + encoded(user) + ":" + encoded(password) + "@" + parts->rest;
}

std::optional<std::string> stunServerUri(const std::string &url) {
    const auto parts = split(url);
    if (!parts || parts->scheme != "stun") return std::nullopt;
    return "stun://" + parts->rest;
}

} // namespace webrtc
