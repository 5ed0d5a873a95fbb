/*
 * Runs HTTP requests on Qt's network stack as coroutines that give a response or throw a typed
 * error. The verb methods all go through send, which checks the address, starts the reply, arms a
 * time-out and suspends until the reply finishes. The time-out, the body limit and close() each
 * act by aborting the reply, so they all wake the same await; shared flags then tell the first two
 * apart. State needed after the await sits in locals and shared pointers, because the client may
 * be destroyed meanwhile.
 */
#include "platform/http_client.h"

#include "kit/clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include "kit/qt_await.h"

#include <cerrno>

namespace platform {

SocketException::SocketException(std::string message, std::optional<int> osErrorCode,
                                 std::string osMessage)
    : Exception(std::move(message)), _osErrorCode(osErrorCode), _osMessage(std::move(osMessage)) {}

// The system's text appears only together with a code; without a code, _osMessage is left out.
// With ECONNREFUSED on Linux the result reads "SocketException: Connection refused (OS Error:
// Connection refused, errno = 111)".
std::string SocketException::toString() const {
    std::string out = "SocketException: " + message();
    if (_osErrorCode)
        out += " (OS Error: " + _osMessage + ", errno = " + std::to_string(*_osErrorCode) + ")";
    return out;
}

std::string TlsException::toString() const { return "TlsException: " + message(); }
// Overridden again because the inherited version would print the base class's name.
std::string HandshakeException::toString() const { return "HandshakeException: " + message(); }
std::string WebSocketException::toString() const { return "WebSocketException: " + message(); }
std::string HttpClientException::toString() const { return "HttpClientException: " + message(); }
std::string HttpProtocolException::toString() const {
    return "HttpProtocolException: " + message();
}

QByteArray HttpResponse::header(const QByteArray &name) const {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    // An absent header and one with an empty value look the same to the caller.
    return {};
}

QString HttpResponse::text() const {
    // Lower-casing the whole value lets the comparisons below be plain ones: `Text/HTML;
    // Charset="UTF-8"` splits into `text/html` and ` charset="utf-8"`, which ends up as `utf-8`.
    const QByteArray type = header("Content-Type").toLower();
    QByteArray charset;
    for (const QByteArray &part : type.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.startsWith("charset=")) {
            charset = p.mid(8).trimmed();
            // The size check keeps a lone quote, which both starts and ends with itself, from
            // counting as a quoted pair.
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    // An empty `charset=` counts as no charset. The suffix test covers types such as
    // application/problem+json.
    if (charset.isEmpty()) {
        const QByteArray mime = type.split(';').value(0).trimmed();
        if (mime == "application/json" || mime.endsWith("+json")) return QString::fromUtf8(body);
        return QString::fromLatin1(body);
    }
    QStringDecoder decoder(charset.constData());
    // A charset name Qt does not know falls back to Latin-1, which maps every byte to a character
    // and so cannot fail.
    if (!decoder.isValid()) return QString::fromLatin1(body);
    return decoder.decode(body);
}

// Builds the error without throwing it, so the caller chooses when to rethrow.
std::exception_ptr transportErrorOf(QNetworkReply *reply) {
    const std::string text = reply->errorString().toStdString();
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return std::make_exception_ptr(
            SocketException("Connection refused", ECONNREFUSED, "Connection refused"));
    case QNetworkReply::HostNotFoundError:
        return std::make_exception_ptr(
            SocketException("Failed host lookup: '" + reply->url().host().toStdString() + "'"));
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return std::make_exception_ptr(SocketException(text));
    case QNetworkReply::TimeoutError:
        return std::make_exception_ptr(kit::TimeoutError(text));
    case QNetworkReply::SslHandshakeFailedError:
        return std::make_exception_ptr(HandshakeException(text));
    case QNetworkReply::RemoteHostClosedError:
        return std::make_exception_ptr(
            HttpProtocolException("Connection closed before full header was received"));
    case QNetworkReply::ProtocolFailure:
        return std::make_exception_ptr(HttpProtocolException(text));
    case QNetworkReply::OperationCanceledError:
        return std::make_exception_ptr(HttpClientException("Request aborted"));
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        return std::make_exception_ptr(HttpClientException("Redirect refused: " + text));
    // Qt also reports statuses such as 404 as errors, and those would end up here. send therefore
    // calls this function only when there is no usable status or a redirect was refused.
    default:
        return std::make_exception_ptr(HttpClientException(text));
    }
}

bool refusedRedirect(QNetworkReply *reply) {
    return reply->error() == QNetworkReply::InsecureRedirectError ||
           reply->error() == QNetworkReply::TooManyRedirectsError;
}

// Names are compared whole, so "X-Token" does not count. A new header that carries a credential
// must be added to this list, or its requests get the looser redirect policy.
bool carriesCredentials(const HttpHeaders &headers) {
    for (const auto &[k, v] : headers) {
        for (const char *name : {"authorization", "proxy-authorization", "cookie", "token"})
            if (k.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

void applyRedirectPolicy(QNetworkRequest &request, bool sameOriginOnly) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         sameOriginOnly ? QNetworkRequest::SameOriginRedirectPolicy
                                        : QNetworkRequest::NoLessSafeRedirectPolicy);
}

std::shared_ptr<bool> limitBody(QNetworkReply *reply, std::int64_t maxBytes) {
    auto over = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, over, maxBytes](qint64 received, qint64 total) {
                         // Qt gives a total of -1 while the length is unknown, which passes the
                         // check, so only the received bytes count then. With a limit of 1000,
                         // (200, 5000) aborts on the declared length and (1001, -1) on the bytes
                         // received. The flag is set before the abort because aborting makes the
                         // reply emit signals again.
                         if (*over || (received <= maxBytes && total <= maxBytes)) return;
                         *over = true;
                         reply->abort();
                     });
    return over;
}

namespace {

// The replies are children of the manager, so any still left are deleted with it; the guard in
// send notices that.
void releaseLater(QNetworkAccessManager *nam) {
    if (nam) nam->deleteLater();
}

} // namespace

HttpClient::HttpClient()
    : _nam(new QNetworkAccessManager(), &releaseLater),
      _inFlight(std::make_shared<std::set<QNetworkReply *>>()) {
    // Replies are aborted, never deleted, while a coroutine awaits them; the manager must not
    // delete them on its own either.
    _nam->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient() { close(); }

void HttpClient::close() {
    // Set before the aborts, so that a send started in reaction to one of them is already refused.
    _closed = true;
    // Each awaiting coroutine resumes from the event loop afterwards and fails.
    const auto replies = *_inFlight;
    // Walks a copy, since requests that end take themselves out of the shared set.
    for (QNetworkReply *r : replies)
        r->abort();
}

kit::Task<HttpResponse> HttpClient::send(QByteArray method, QUrl url, HttpHeaders headers,
                                         QByteArray body, std::optional<std::int64_t> timeoutMs) {
    if (_closed) throw HttpClientException("Client is already closed");
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw HttpClientException("Unsupported URL: " + url.toString().toStdString());

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto &[k, v] : headers)
        request.setRawHeader(k, v);
    applyRedirectPolicy(request, carriesCredentials(headers));

    QNetworkReply *reply = _nam->sendCustomRequest(request, method, body);
    auto inFlight = _inFlight;
    inFlight->insert(reply);
    // Copied now, so a later setMaxBodyBytes affects new requests only.
    const std::optional<std::int64_t> maxBodyBytes = _maxBodyBytes;
    const auto tooLong = maxBodyBytes ? limitBody(reply, *maxBodyBytes) : nullptr;

    // The limit spans the whole exchange, body included: under the default, a download that needs
    // 31 seconds fails even while data keeps arriving.
    const std::int64_t limit = timeoutMs.value_or(kDefaultTimeoutMs);
    auto timedOut = std::make_shared<bool>(false);
    QPointer<QNetworkReply> guard(reply);
    auto timer = kit::Clock::I().oneShot(limit, [guard, timedOut] {
        *timedOut = true;
        if (guard) guard->abort();
    });

    // From here on `this` may be gone: the client can be destroyed while the reply is awaited.
    if (!reply->isFinished()) {
        // Only entered for an unfinished reply: one that has already finished would not emit the
        // signal again, and the wait would not end.
        try {
            auto finished = kit::nextSignal(reply, &QNetworkReply::finished);
            co_await std::move(finished);
        } catch (const kit::StateError &) {
            // The reply went with its manager.
        }
    }

    timer.reset();
    // Uses the pointer only as a key, so this works even when the reply is deleted. It comes
    // before the guard check so that no dangling pointer stays in the set for close() to abort.
    inFlight->erase(reply);
    if (!guard) throw HttpClientException("Request aborted");
    // Deletion waits for the event loop, so the reply can still be read below. Do not add an await
    // before the last read.
    reply->deleteLater();

    // Both flags are tested before the status, because a reply aborted in mid-body may already
    // have a 200.
    if (*timedOut) throw kit::TimeoutError("HTTP request not completed", limit);
    if (tooLong && *tooLong)
        throw HttpClientException("Response body longer than " + std::to_string(*maxBodyBytes) +
                                  " bytes");
    // Qt leaves this attribute invalid when no response arrived. A 404 or 500 has a status and is
    // returned as a normal response.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A refused redirect leaves the redirect's own status behind; it is a failure all the same.
    if (!status.isValid() || status.toInt() <= 0 || refusedRedirect(reply))
        std::rethrow_exception(transportErrorOf(reply));

    HttpResponse response;
    response.status = status.toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.emplace_back(pair.first, pair.second);
    response.body = reply->readAll();
    co_return response;
}

// Like send, this wrapper does not touch the client once it is waiting.
kit::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers,
                                        std::optional<std::int64_t> timeoutMs) {
    auto t = send("GET", std::move(url), std::move(headers), {}, timeoutMs);
    auto r = co_await std::move(t);
    co_return r;
}

// The arguments are taken by value, so the coroutine owns them and the caller's own may go away.
// No Content-Type is added here; the caller passes it in `headers`.
kit::Task<HttpResponse> HttpClient::post(QUrl url, QByteArray body, HttpHeaders headers,
                                         std::optional<std::int64_t> timeoutMs) {
    auto t = send("POST", std::move(url), std::move(headers), std::move(body), timeoutMs);
    auto r = co_await std::move(t);
    co_return r;
}

kit::Task<HttpResponse> HttpClient::put(QUrl url, QByteArray body, HttpHeaders headers,
                                        std::optional<std::int64_t> timeoutMs) {
    auto t = send("PUT", std::move(url), std::move(headers), std::move(body), timeoutMs);
    auto r = co_await std::move(t);
    co_return r;
}

// Sends an empty body; a DELETE that needs one has to go through send directly.
kit::Task<HttpResponse> HttpClient::del(QUrl url, HttpHeaders headers,
                                        std::optional<std::int64_t> timeoutMs) {
    auto t = send("DELETE", std::move(url), std::move(headers), {}, timeoutMs);
    auto r = co_await std::move(t);
    co_return r;
}

} // namespace platform
