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

// A step-by-step reachability test of the four servers the build talks to, named "api" (the IM
// REST API), "ws" (the IM WebSocket gateway), "chat" (the account server) and "tr" (the side
// server): name lookups of their hosts, TLS handshakes on their ports, HTTP requests and a
// WebSocket upgrade. A server reached without TLS (the local service stack's) gets a plain
// connection in place of the handshake, with the detail "plain".
class ConnectionProbe {
public:
    explicit ConnectionProbe(std::int64_t timeoutMs) : timeout(timeoutMs) {}

    // The limit of each network wait, milliseconds.
    std::int64_t timeout;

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
