#pragma once

#include "kit/errors.h"
#include "kit/task.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace platform {

// Transport failures. A time-out is kit::TimeoutError; everything else that keeps a request
// from producing a response is one of these.

// The connection could not be made or was lost: refused, unreachable, failed name lookup.
// "SocketException: <message>", followed by " (OS Error: <os message>, errno = <code>)" when
// the operating system gave a code.
class SocketException : public kit::Exception {
public:
    explicit SocketException(std::string message, std::optional<int> osErrorCode = {},
                             std::string osMessage = {});
    std::optional<int> osErrorCode() const { return _osErrorCode; }
    const std::string &osMessage() const { return _osMessage; }
    std::string typeName() const override { return "SocketException"; }
    std::string toString() const override;

private:
    std::optional<int> _osErrorCode;
    std::string _osMessage;
};

// "TlsException: <message>"
class TlsException : public kit::Exception {
public:
    using Exception::Exception;
    std::string typeName() const override { return "TlsException"; }
    std::string toString() const override;
};

// The TLS handshake failed, an untrusted or mismatching certificate included.
// "HandshakeException: <message>"
class HandshakeException : public TlsException {
public:
    using TlsException::TlsException;
    std::string typeName() const override { return "HandshakeException"; }
    std::string toString() const override;
};

// "WebSocketException: <message>"
class WebSocketException : public kit::Exception {
public:
    using Exception::Exception;
    std::string typeName() const override { return "WebSocketException"; }
    std::string toString() const override;
};

// The client gave up on the request itself: aborted, closed client, unsupported URL.
// "HttpClientException: <message>"
class HttpClientException : public kit::Exception {
public:
    using Exception::Exception;
    std::string typeName() const override { return "HttpClientException"; }
    std::string toString() const override;
};

// The server's answer broke HTTP: closed before the header, garbled status line or framing.
// "HttpProtocolException: <message>"
class HttpProtocolException : public kit::Exception {
public:
    using Exception::Exception;
    std::string typeName() const override { return "HttpProtocolException"; }
    std::string toString() const override;
};

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    // The first value of the header `name` (case-insensitive), or empty.
    QByteArray header(const QByteArray &name) const;
    // The body decoded in the charset its content type names; without one, JSON counts as
    // UTF-8 and anything else as Latin-1.
    QString text() const;
};

// The error of a reply that failed below HTTP: time-out, socket, TLS, protocol or client error.
// A redirect refused by the request's policy is an HttpClientException.
std::exception_ptr transportErrorOf(QNetworkReply *reply);

// Whether the reply ended on a redirect that its policy did not follow.
bool refusedRedirect(QNetworkReply *reply);

// Whether `headers` carry a credential (Authorization, Proxy-Authorization, Cookie, or a token
// header of the IM server).
bool carriesCredentials(const HttpHeaders &headers);

// Redirects for a request: one that carries credentials follows them only within its own origin
// (scheme, host and port), and a redirect elsewhere fails it, so a token never reaches another
// host. Others follow any redirect that does not go from https to http.
void applyRedirectPolicy(QNetworkRequest &request, bool sameOriginOnly);

// Fails `reply` (by aborting it) once its body passes `maxBytes`, or at once when its declared
// length does; gives a flag that says whether it did.
std::shared_ptr<bool> limitBody(QNetworkReply *reply, std::int64_t maxBytes);

// An HTTP client on the app's event loop. Every request has a time-out, measured on kit::Clock:
// the one given, else kDefaultTimeoutMs, so no request can wait for ever. Certificates are
// checked against the system's trusted authorities (QSslConfiguration's default).
class HttpClient {
public:
    static constexpr std::int64_t kDefaultTimeoutMs = 30'000;

    HttpClient();
    // Aborts the requests still in flight; their callers fail with HttpClientException.
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Gives the response whatever its status; fails with kit::TimeoutError or one of the
    // transport errors above when no response arrived.
    kit::Task<HttpResponse> send(QByteArray method, QUrl url, HttpHeaders headers = {},
                                 QByteArray body = {},
                                 std::optional<std::int64_t> timeoutMs = std::nullopt);

    kit::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {},
                                std::optional<std::int64_t> timeoutMs = std::nullopt);
    kit::Task<HttpResponse> post(QUrl url, QByteArray body, HttpHeaders headers = {},
                                 std::optional<std::int64_t> timeoutMs = std::nullopt);
    kit::Task<HttpResponse> put(QUrl url, QByteArray body, HttpHeaders headers = {},
                                std::optional<std::int64_t> timeoutMs = std::nullopt);
    kit::Task<HttpResponse> del(QUrl url, HttpHeaders headers = {},
                                std::optional<std::int64_t> timeoutMs = std::nullopt);

    // Bodies longer than this fail the request with HttpClientException; none: no limit.
    void setMaxBodyBytes(std::optional<std::int64_t> maxBytes) { _maxBodyBytes = maxBytes; }

    // Aborts every request in flight and refuses new ones.
    void close();
    bool isClosed() const { return _closed; }

private:
    // Released with deleteLater, never deleted at once: the client may end inside a callback of
    // the manager or of one of its replies.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> _nam;
    // Shared with the running requests, which finish after the client is gone.
    std::shared_ptr<std::set<QNetworkReply *>> _inFlight;
    std::optional<std::int64_t> _maxBodyBytes;
    bool _closed = false;
};

} // namespace platform
