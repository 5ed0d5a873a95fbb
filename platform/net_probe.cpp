/*
 * Runs single network steps (name lookup, TCP connection, TLS handshake, HTTP/1.1 exchange) as
 * coroutines over Qt's signal-driven sockets. Socket signals write into a shared SocketState and
 * wake the coroutine waiting in nextEvent, which then checks again for what it needs. makeSocket
 * wires the signals before openSocket starts connecting, and rawHttp writes its request after
 * openSocket is done. A socket failure is stored by the signal handler and rethrown in the
 * coroutine. The host table set by setHostsForTest is shared by the whole process and steers both
 * lookup and openSocket.
 */
#include "platform/net_probe.h"

#include "kit/clock.h"
#include "kit/qt_await.h"

#include <QHostInfo>
#include <QSslSocket>

#include <cerrno>

namespace platform {

namespace {

QHash<QString, QList<QHostAddress>> &testHosts() {
    static QHash<QString, QList<QHostAddress>> hosts;
    return hosts;
}

SocketException lookupFailed(const QString &host) {
    return SocketException("Failed host lookup: '" + host.toStdString() + "'");
}

// Objects that may be inside one of their own signal emissions when the awaiting coroutine
// resumes are disconnected and deleted later, never at once.
struct DeleteLater {
    void operator()(QObject *o) const {
        // Disconnected first, so that the signals abort() emits no longer reach the handlers.
        QObject::disconnect(o, nullptr, nullptr, nullptr);
        if (auto s = qobject_cast<QAbstractSocket *>(o)) s->abort();
        o->deleteLater();
    }
};
template <class T> using LaterPtr = std::unique_ptr<T, DeleteLater>;

// What the socket's signals report to the coroutine that drives it.
struct SocketState {
    // Set by nextEvent and taken out by wake(); empty when nobody has begun to wait.
    std::optional<kit::Completer<>> waiter;
    std::exception_ptr error;
    bool ready = false; // connected (plain) or encrypted (TLS)
    // The connection has ended, but bytes received before that may still be unread in the socket.
    bool closed = false;

    void wake() {
        if (!waiter) return;
        // The waiter is moved out and cleared before it completes, so a new one set by the resumed
        // coroutine is not wiped here.
        auto c = std::move(*waiter);
        waiter.reset();
        c.complete();
    }
    void fail(std::exception_ptr e) {
        // The first error is kept, since later ones tend to be consequences of it.
        if (!error) error = std::move(e);
        wake();
    }
};

std::exception_ptr socketError(QAbstractSocket::SocketError err, const QString &text,
                               const QString &host) {
    switch (err) {
    case QAbstractSocket::ConnectionRefusedError:
        return std::make_exception_ptr(
            SocketException("Connection refused", ECONNREFUSED, "Connection refused"));
    case QAbstractSocket::HostNotFoundError:
        return std::make_exception_ptr(lookupFailed(host));
    case QAbstractSocket::SocketTimeoutError:
        return std::make_exception_ptr(kit::TimeoutError(text.toStdString()));
    case QAbstractSocket::SslHandshakeFailedError:
        return std::make_exception_ptr(HandshakeException(text.toStdString()));
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return std::make_exception_ptr(TlsException(text.toStdString()));
    default:
        return std::make_exception_ptr(SocketException(text.toStdString()));
    }
}

// Waits for the next report of the socket, at most `ms`.
kit::Task<> nextEvent(std::shared_ptr<SocketState> st, std::int64_t ms, std::string what) {
    // An error reported while nobody waited is thrown here. Other wakes without a waiter are not
    // remembered, so callers look at ready, closed and the received bytes before they call this.
    if (st->error) std::rethrow_exception(st->error);
    kit::Completer<> c;
    st->waiter = c;
    // A deadline already passed gives a negative rest, which is raised to 0 so the timer is still
    // valid.
    auto timer = kit::Clock::I().oneShot(std::max<std::int64_t>(0, ms), [c, ms, what]() mutable {
        c.completeError(kit::TimeoutError(what, ms));
    });
    auto woken = kit::fromLoop(c);
    co_await std::move(woken);
    // fail() wakes the waiter with a plain completion, so the error has to be looked up again
    // after the wait.
    if (st->error) std::rethrow_exception(st->error);
}

LaterPtr<QSslSocket> makeSocket(const std::shared_ptr<SocketState> &st, const QString &host,
                                bool tls) {
    LaterPtr<QSslSocket> s(new QSslSocket());
    QSslSocket *raw = s.get();
    // With TLS the plain connected signal is not listened to, so ready means that the handshake is
    // done as well.
    QObject::connect(raw, tls ? &QSslSocket::encrypted : &QAbstractSocket::connected, [st] {
        st->ready = true;
        st->wake();
    });
    QObject::connect(raw, &QIODevice::readyRead, [st] { st->wake(); });
    QObject::connect(raw, &QAbstractSocket::disconnected, [st] {
        st->closed = true;
        st->wake();
    });
    QObject::connect(raw, &QAbstractSocket::errorOccurred,
                     [st, raw, host](QAbstractSocket::SocketError err) {
                         // The peer closing is a state and not an error: it is the normal end of a
                         // body without a length. The waiting coroutine decides whether it came
                         // too early.
                         if (err == QAbstractSocket::RemoteHostClosedError) {
                             st->closed = true;
                             st->wake();
                             return;
                         }
                         st->fail(socketError(err, raw->errorString(), host));
                     });
    // Nothing here ignores the errors, so Qt drops the connection afterwards. This signal comes
    // before that general handshake error, and fail() keeps the first, so the certificate's own
    // message is what the caller sees.
    QObject::connect(raw, &QSslSocket::sslErrors, [st](const QList<QSslError> &errors) {
        QStringList texts;
        for (const auto &e : errors)
            texts << e.errorString();
        st->fail(std::make_exception_ptr(
            HandshakeException("CERTIFICATE_VERIFY_FAILED: " + texts.join("; ").toStdString())));
    });
    return s;
}

// Connects `s` to host:port (through the test table when it names the host) and waits until
// the connection, or the TLS session, is up.
kit::Task<> openSocket(QSslSocket *s, std::shared_ptr<SocketState> st, QString host, quint16 port,
                       bool tls, std::int64_t timeoutMs) {
    QString target = host;
    const auto &table = testHosts();
    if (auto it = table.find(host); it != table.end()) {
        if (it->isEmpty()) throw lookupFailed(host);
        target = it->first().toString();
    }
    // The last argument is the name the certificate is checked against, which stays `host` even
    // when `target` is an address from the test table.
    if (tls)
        s->connectToHostEncrypted(target, port, host);
    else
        s->connectToHost(target, port);
    // One deadline covers the whole loop. With a limit of 5000 ms and a wake after 1200 ms, the
    // next wait gets 3800 ms.
    const std::int64_t deadline = kit::Clock::I().monotonic() + timeoutMs;
    while (!st->ready) {
        if (st->closed) throw SocketException("Connection closed while connecting");
        auto t = nextEvent(st, deadline - kit::Clock::I().monotonic(),
                           "Connecting to " + host.toStdString() + " timed out");
        co_await std::move(t);
    }
}

// Reads a chunked body out of `raw`; false while more bytes are needed.
bool dechunk(const QByteArray &raw, QByteArray &out) {
    // Each call parses from the first chunk again, so what an earlier, incomplete pass collected
    // is dropped. On false, `out` holds just the chunks complete so far.
    out.clear();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype eol = raw.indexOf("\r\n", pos);
        if (eol < 0) return false;
        bool ok = false;
        // The size is hexadecimal and ends at a semicolon, where chunk extensions begin: "1a;x=1"
        // gives 26.
        const qsizetype size =
            raw.mid(pos, eol - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) throw HttpProtocolException("Invalid chunk size");
        pos = eol + 2;
        // The zero chunk ends the body; trailer lines after it are neither awaited nor read.
        if (size == 0) return true;
        // Compared without adding to `size`, which may be near the top of its range.
        if (size > raw.size() - pos - 2) return false;
        out += raw.mid(pos, size);
        // Skips the data and its line end. In "5\r\nhello\r\n0\r\n" the data starts at 3, and 3 +
        // 5 + 2 = 10 is where the next size line starts.
        pos += size + 2;
    }
}

} // namespace

void NetProbe::setHostsForTest(QHash<QString, QList<QHostAddress>> hosts) {
    testHosts() = std::move(hosts);
}

kit::Task<QList<QHostAddress>> NetProbe::lookup(QString host, std::int64_t timeoutMs) {
    const auto &table = testHosts();
    if (auto it = table.find(host); it != table.end()) {
        if (it->isEmpty()) throw lookupFailed(host);
        co_return QList<QHostAddress>(*it); // a copy: a converting co_return may move
    }
    // The resolver's callback and the timer hold copies of this completer, and whichever comes
    // first ends the wait.
    kit::Completer<QHostInfo> done;
    // Ties the callback to this coroutine: once the context object is gone, Qt no longer calls it.
    LaterPtr<QObject> context(new QObject());
    const int id = QHostInfo::lookupHost(
        host, context.get(), [done](const QHostInfo &info) mutable { done.complete(info); });
    auto timer = kit::Clock::I().oneShot(timeoutMs, [done, id, timeoutMs, host]() mutable {
        QHostInfo::abortHostLookup(id);
        done.completeError(
            kit::TimeoutError("Lookup of " + host.toStdString() + " timed out", timeoutMs));
    });
    auto found = kit::fromLoop(done);
    QHostInfo info = co_await std::move(found);
    // An answer without addresses counts as a failed lookup, so a caller never gets an empty list.
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) throw lookupFailed(host);
    co_return info.addresses();
}

kit::Task<> NetProbe::tlsHandshake(QString host, quint16 port, std::int64_t timeoutMs) {
    auto st = std::make_shared<SocketState>();
    auto s = makeSocket(st, host, true);
    // openSocket borrows the raw pointer. The socket belongs to this coroutine, which waits for
    // the task to end, so it outlives that use; if the task throws, LaterPtr still cleans it up.
    auto t = openSocket(s.get(), st, host, port, true, timeoutMs);
    co_await std::move(t);
    s->disconnectFromHost();
}

kit::Task<> NetProbe::connect(QString host, quint16 port, std::int64_t timeoutMs) {
    auto st = std::make_shared<SocketState>();
    auto s = makeSocket(st, host, false);
    auto t = openSocket(s.get(), st, host, port, false, timeoutMs);
    co_await std::move(t);
    s->disconnectFromHost();
}

kit::Task<HttpResponse> NetProbe::rawHttp(QByteArray method, QUrl url, HttpHeaders headers,
                                          QByteArray body, std::int64_t timeoutMs) {
    const bool tls = url.scheme() == QLatin1String("https");
    if (!tls && url.scheme() != QLatin1String("http"))
        throw HttpClientException("Unsupported URL: " + url.toString().toStdString());
    const QString host = url.host();
    const quint16 port = quint16(url.port(tls ? 443 : 80));

    auto st = std::make_shared<SocketState>();
    auto s = makeSocket(st, host, tls);
    auto opening = openSocket(s.get(), st, host, port, tls, timeoutMs);
    co_await std::move(opening);

    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += "?" + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray request = method + " " + target + " HTTP/1.1\r\n";
    // The port is named in Host when it is not the scheme's default: https on 8443 sends "Host:
    // name:8443", while an explicit 443 is left out.
    const bool defaultPort = url.port() < 0 || url.port() == (tls ? 443 : 80);
    request += "Host: " + url.host(QUrl::FullyEncoded).toUtf8() +
               (defaultPort ? QByteArray() : ":" + QByteArray::number(port)) + "\r\n";
    bool hasConnection = false;
    for (const auto &[k, v] : headers) {
        if (k.compare("Connection", Qt::CaseInsensitive) == 0) hasConnection = true;
        request += k + ": " + v + "\r\n";
    }
    // Asks the server to close after its answer, which is what ends a body that has neither a
    // length nor chunks.
    if (!hasConnection) request += "Connection: close\r\n";
    // POST and PUT state their length even when it is 0; other methods do so when there is a body.
    if (!body.isEmpty() || method == "POST" || method == "PUT")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    // This queues the bytes; the event loop sends them while the coroutine waits below.
    s->write(request);

    // The header.
    QByteArray buffer;
    qsizetype headerEnd = -1;
    std::int64_t deadline = kit::Clock::I().monotonic() + timeoutMs;
    for (;;) {
        // Read before `closed` is looked at, so a header that arrived together with the close
        // still counts.
        buffer += s->readAll();
        headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd >= 0) break;
        if (st->closed)
            throw HttpProtocolException("Connection closed before full header was received");
        auto t = nextEvent(st, deadline - kit::Clock::I().monotonic(),
                           "No response header from " + host.toStdString());
        co_await std::move(t);
    }
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    bool ok = false;
    HttpResponse response;
    // "HTTP/1.1 200 OK" gives 200. A line with no second word yields an empty value, so `ok` turns
    // false and the answer is rejected.
    response.status = statusLine.value(1).toInt(&ok);
    if (!statusLine.value(0).startsWith("HTTP/") || !ok)
        throw HttpProtocolException("Invalid response line");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, is skipped and does not fail the
        // answer.
        if (colon <= 0) continue;
        response.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    // Skips the four bytes of the blank line; what has already arrived of the body is kept.
    QByteArray rest = buffer.mid(headerEnd + 4);
    const int status = response.status;
    // These answers carry no body. A HEAD answer may still state the length a GET would have, and
    // waiting for those bytes would run into the time limit.
    if (status == 101 || status == 204 || status == 304 || method == "HEAD" ||
        (status >= 100 && status < 200)) {
        s->disconnectFromHost();
        co_return response;
    }

    // The body: by its length, by chunks, or up to the end of the connection.
    const QByteArray lengthText = response.header("Content-Length");
    // Chunks win when both headers are present, as the loop below tests them first.
    const bool chunked = response.header("Transfer-Encoding").toLower().contains("chunked");
    bool lengthOk = false;
    const qint64 length = lengthText.trimmed().toLongLong(&lengthOk);
    // The body gets a fresh limit of its own, whatever the header took.
    deadline = kit::Clock::I().monotonic() + timeoutMs;
    for (;;) {
        rest += s->readAll();
        if (chunked) {
            if (dechunk(rest, response.body)) break;
        } else if (lengthOk) {
            // Bytes beyond the stated length are left out of the body.
            if (rest.size() >= length) {
                response.body = rest.left(length);
                break;
            }
        }
        // Looked at after parsing, so a body completed by the last bytes before the close is
        // accepted. With a length or chunks, a close at this point means that data is lacking.
        if (st->closed) {
            if (chunked || lengthOk)
                throw HttpProtocolException("Connection closed while receiving data");
            response.body = rest;
            break;
        }
        auto t = nextEvent(st, deadline - kit::Clock::I().monotonic(),
                           "Body from " + host.toStdString() + " not complete");
        co_await std::move(t);
    }
    s->disconnectFromHost();
    co_return response;
}

} // namespace platform
