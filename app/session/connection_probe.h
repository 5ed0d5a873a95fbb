#pragma once

#include "kit/task.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace sarn {

// One result of the connection probe.
struct ProbeStep {
    QString name;
    QString result; // "ok" or "fail"
    std::optional<QString> detail;
    std::optional<std::int64_t> ms;

    // "<name> <result>[ <detail>][ <ms>ms]"
    QString line() const;
};

// A step-by-step reachability test of the service's four hosts ("api", "ws", "chat" and "tr"
// in the base domain): name lookups, TLS handshakes, HTTP requests and a WebSocket upgrade.
class ConnectionProbe {
public:
    explicit ConnectionProbe(std::int64_t timeoutMs) : timeout(timeoutMs) {}

    // The limit of each network wait, milliseconds.
    std::int64_t timeout;
    // Where the TLS steps connect.
    quint16 tlsPort = 443;

    // Runs every step in order, handing each to `onStep` as it finishes. Never fails.
    kit::Task<std::vector<ProbeStep>> run(std::function<void(const ProbeStep &)> onStep = {});

    // The detail of a failed step: "timeout", "tls", "dns(<code>)", "socket(<code>)", "http" or
    // "other:<type name>".
    static QString failureDetail(const std::exception &error);

    // "http=<status> <kind>": the kind is "json errCode=<n>", "html", "text" or "empty", judged
    // on the first 400 characters of the body.
    static QString httpDetail(int status, const QByteArray &body);
};

} // namespace sarn
