#pragma once

#include "kit/clock.h"
#include "kit/value.h"
#include "platform/http_client.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QString>
#include <QUrlQuery>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace testing_support {

// One request as the loopback server received it.
struct RecordedRequest {
    QByteArray method;
    // The path as it was sent, percent-encoding kept.
    QString path;
    QUrlQuery query;
    platform::HttpHeaders headers;
    QByteArray body;

    // The first value of the header `name` (case-insensitive), or none.
    std::optional<QByteArray> header(const QByteArray &name) const;
    // The body parsed as JSON; throws when it is not JSON.
    kit::Value json() const;
};

// What the server answers on one method and path.
struct ScriptedReply {
    int status = 200;
    platform::HttpHeaders headers;
    QByteArray body;
    // Answers only after this much time of kit::Clock (FakeClock in tests).
    std::optional<std::int64_t> delayMs;
    // Keeps the request open until the server goes away.
    bool neverAnswer = false;

    // A JSON body with "Content-Type: application/json".
    static ScriptedReply json(int status, const kit::Value &body);
    static ScriptedReply text(int status, QByteArray body, QByteArray contentType = "text/plain");
};

// An HTTP or HTTPS server on 127.0.0.1 and a free port, answering each method and path with the
// reply scripted for it (404 with an empty body where none is) and recording every request.
class LoopbackServer {
public:
    enum class Tls {
        none,       // plain HTTP
        trusted,    // a certificate signed by the test CA (trust it with trustTestCa)
        selfSigned, // a certificate no client trusts
    };

    explicit LoopbackServer(Tls tls = Tls::none);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    quint16 port() const { return _port; }
    // "http://127.0.0.1:<port>" or "https://…", no trailing slash.
    QString baseUrl() const;

    // Scripts the reply to `method` (empty: any method) on `path` (without the query). A later
    // script of the same method and path replaces the earlier one.
    void on(QByteArray method, QString path, ScriptedReply reply);

    // Every request received, oldest first.
    const std::vector<RecordedRequest> &requests() const;
    std::vector<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests();

    // The test CA's certificate.
    static QSslCertificate testCa();
    // Adds the test CA to the default TLS configuration of this process, so clients that use the
    // default (every client of the app does) trust the "trusted" servers. Idempotent.
    static void trustTestCa();
    // A port on 127.0.0.1 where nothing listens.
    static quint16 closedPort();

private:
    class Impl;
    std::unique_ptr<Impl> _impl;
    quint16 _port = 0;
    Tls _tls;
};

// Runs the event loop until `done` holds or `timeoutMs` of real time pass (for work that
// crosses the loopback network); gives whether it holds. The limit only stops a wait that would
// never end (the tests also run under valgrind, many times slower); timing rules use FakeClock.
bool runLoopUntil(const std::function<bool()> &done, int timeoutMs = 60'000);

} // namespace testing_support
