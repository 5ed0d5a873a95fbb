#pragma once

#include "kit/task.h"
#include "platform/http_client.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>

namespace platform {

// Low-level network steps for reachability diagnostics, each bounded by its own limit on
// kit::Clock. Failures are kit::TimeoutError or the transport errors of http_client.h.
class NetProbe {
public:
    // The addresses of `host`. A name that does not resolve fails with a SocketException whose
    // message starts "Failed host lookup".
    static kit::Task<QList<QHostAddress>> lookup(QString host, std::int64_t timeoutMs);

    // Connects to `host`:`port`, completes a TLS handshake with the certificate checked against
    // `host`, and closes again.
    static kit::Task<> tlsHandshake(QString host, quint16 port, std::int64_t timeoutMs);

    // Connects to `host`:`port` without TLS and closes again.
    static kit::Task<> connect(QString host, quint16 port, std::int64_t timeoutMs);

    // One HTTP/1.1 exchange on a fresh connection ("Connection: close" unless `headers` names a
    // Connection). Connecting, receiving the response header and reading the body may each take
    // up to `timeoutMs`. A 101, 204 or 304 answer ends after its header.
    static kit::Task<HttpResponse> rawHttp(QByteArray method, QUrl url, HttpHeaders headers,
                                           QByteArray body, std::int64_t timeoutMs);

    // Answers lookups of the listed names from the table (an empty list: the name does not
    // resolve) and connects to the first listed address while still checking the certificate
    // against the name. Only tests call this; an empty table goes back to the system resolver.
    static void setHostsForTest(QHash<QString, QList<QHostAddress>> hosts);
};

} // namespace platform
