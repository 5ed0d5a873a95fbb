/*
 * Puts size limits and a route table in front of Qt's HTTP server. Each accepted socket gets a
 * watch that peeks at arriving bytes before the server reads them, and either lets them pass or
 * answers a refusal itself and drains the connection. A request that passes reaches handleRequest,
 * which restarts the watch's count, runs dispatch and writes the reply. dispatch works without a
 * socket: it picks the route, proves the bearer token where one is needed and turns exceptions
 * from handlers into JSON refusals.
 */
#include "localstack/server/http_front.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace localstack {

namespace {

// The text is compared with the method given to route(), so both must use the same upper-case
// spelling. Methods without a case here become "OTHER" and end as 405 or 404 unless a route is
// registered under that name.
QByteArray methodName(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

// Hands each connection to `onSocket` before the HTTP server sees it, so that the watch on its
// data runs ahead of the server's reading.
class WatchedTcpServer : public QTcpServer {
public:
    // Has to be set before listen(), otherwise a connection could be queued without a watch.
    std::function<void(QTcpSocket *)> onSocket;

protected:
    void incomingConnection(qintptr descriptor) override {
        auto *socket = new QTcpSocket(this);
        // The descriptor could not be adopted, so the connection is given up here and the HTTP
        // server does not learn of it.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        if (onSocket) onSocket(socket);
        addPendingConnection(socket);
    }
};

// Splits before decoding, so an encoded slash stays inside its segment: "/a%2Fb//c/" gives {"a/b",
// "c"}. Empty parts are dropped, as route() does for patterns, which makes doubled and trailing
// slashes irrelevant to matching.
QStringList splitPath(const QByteArray &raw) {
    QStringList out;
    for (const QByteArray &part : raw.split('/')) {
        if (part.isEmpty()) continue;
        out << QUrl::fromPercentEncoding(part);
    }
    return out;
}

} // namespace

// Arrays, strings and numbers are refused too, so handlers can look up keys without checking the
// type first. The HttpError is meant to leave the handler; dispatch turns it into the 400 reply.
Json HttpRequest::json() const {
    const Json v = parseJson(body.toStdString());
    if (!v.is_object()) throw HttpError(400, "malformed JSON");
    return v;
}

HttpReply HttpReply::json(int status, const Json &body) {
    return HttpReply{status, QByteArray::fromStdString(body.dump()), "application/json"};
}

HttpReply HttpReply::detail(int status, const std::string &text) {
    return json(status, Json{{"detail", text}});
}

HttpFront::HttpFront(Verifier verifier, QObject *parent)
    : QAbstractHttpServer(parent), _verifier(std::move(verifier)) {}

// Header names are compared without regard to case, and trimming also removes the "\r" left by
// splitting at "\n". "Content-Length: 5" sent twice gives 5, while 5 and then 6 gives -1, as do
// "abc" and "-1".
std::optional<qint64> HttpFront::announcedLength(const QByteArray &head) {
    std::optional<qint64> found;
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length") continue;
        bool ok = false;
        const qint64 n = line.mid(colon + 1).trimmed().toLongLong(&ok);
        // Two lengths that differ are no length either.
        if (!ok || n < 0 || (found && *found != n)) return -1;
        found = n;
    }
    return found;
}

quint16 HttpFront::listenGuarded(const QHostAddress &address, quint16 port) {
    // Has no parent until it listens, so the failure path can simply delete it. Afterwards this
    // object owns it, which also keeps the captured `this` valid for the callback.
    auto *tcp = new WatchedTcpServer();
    tcp->onSocket = [this](QTcpSocket *socket) { watch(socket); };
    if (!tcp->listen(address, port)) {
        delete tcp;
        return 0;
    }
    tcp->setParent(this);
    bind(tcp);
    // Asked of the socket rather than taken from the argument, because port 0 lets the system
    // choose one.
    return tcp->serverPort();
}

// What has arrived of the request being read on one connection; a child of its socket.
class HttpFront::ConnectionWatch : public QObject {
public:
    explicit ConnectionWatch(QTcpSocket *socket) : QObject(socket) { setObjectName(kName); }
    static constexpr char kName[] = "sarnConnectionWatch";

    // The watch of `socket`, none once it was taken off.
    static ConnectionWatch *of(QTcpSocket *socket) {
        // The class has no Q_OBJECT macro, so findChild cannot search for its type. The cast
        // relies on no other direct child of the socket having this object name.
        return static_cast<ConnectionWatch *>(
            socket->findChild<QObject *>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
    }

    // Collects the header across arrivals until its blank line is found, then is emptied.
    QByteArray head;
    // Bytes of the current request so far, header and body together.
    qint64 received = 0;
    bool headChecked = false;
    bool refused = false;

    // Leaves `refused` alone: a refusal holds for the rest of the connection, not just for one
    // request.
    void reset() {
        head.clear();
        received = 0;
        headChecked = false;
    }
};

void HttpFront::watch(QTcpSocket *socket) {
    auto *w = new ConnectionWatch(socket);
    // Connected before the HTTP server's own reading, so it runs first on every arrival.
    connect(socket, &QTcpSocket::readyRead, w, [this, socket, w] { check(socket, *w); });
}

void HttpFront::check(QTcpSocket *socket, ConnectionWatch &in) {
    if (in.refused) {
        // Drained, not kept.
        socket->skip(socket->bytesAvailable());
        return;
    }
    // The server reads everything that has arrived each time; what is unread is new.
    const QByteArray fresh = socket->peek(socket->bytesAvailable());
    in.received += fresh.size();
    if (!in.headChecked) {
        // Appending to what came before finds a blank line that is split over two arrivals. At
        // most kMaxHead bytes are kept, so 65536 bytes without a blank line among them lead to the
        // 431 below.
        in.head += fresh.left(kMaxHead - in.head.size());
        const qsizetype end = in.head.indexOf("\r\n\r\n");
        if (end >= 0) {
            in.headChecked = true;
            const std::optional<qint64> length = announcedLength(in.head.left(end));
            in.head.clear();
            if (length && (*length < 0 || *length > kMaxBody))
                return refuse(socket, in, 413, "Payload Too Large", "body too large");
        } else if (in.head.size() >= kMaxHead) {
            return refuse(socket, in, 431, "Request Header Fields Too Large", "header too large");
        }
    }
    // A body without a length (chunked) is capped as it arrives.
    if (in.received > kMaxHead + kMaxBody)
        refuse(socket, in, 413, "Payload Too Large", "body too large");
}

void HttpFront::refuse(QTcpSocket *socket, ConnectionWatch &in, int status, const char *reason,
                       const std::string &detail) {
    // Set first, so that later arrivals take the draining branch of check. The disconnect below
    // removes just the connections whose receiver is this server; the watch's own connection has
    // the watch as its context and goes on draining.
    in.refused = true;
    // The HTTP server reads no more of this connection.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // Inside a read transaction the device would keep skipped bytes for a possible rollback;
    // committing lets the skip really drop them.
    if (socket->isTransactionStarted()) socket->commitTransaction();
    socket->skip(socket->bytesAvailable());
    const QByteArray body = HttpReply::detail(status, detail).body;
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    std::fprintf(stderr, "http: refused a request: %d\n", status);
    // The client may still be sending; its bytes are dropped as they come, for a while.
    QTimer::singleShot(kDrainMs, socket, [socket] { socket->disconnectFromHost(); });
}

void HttpFront::requestDone(QTcpSocket *socket) {
    // The watch is absent on sockets that did not come through listenGuarded, so the lookup may
    // give null.
    if (auto *w = ConnectionWatch::of(socket)) w->reset();
}

void HttpFront::route(QByteArray method, const QString &pattern, Auth auth, Handler handler) {
    _routes.push_back(Route{std::move(method), pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts),
                            auth, std::move(handler)});
}

// Tries routes in the order they were registered; the first that fits both path and method
// answers. A literal pattern must therefore be registered before a "{}" pattern that would also
// match its path.
HttpReply HttpFront::dispatch(const QByteArray &method, const QByteArray &rawPath,
                              const QUrlQuery &query, const QByteArray &body,
                              const std::function<QByteArray(const QByteArray &)> &header) {
    // Repeated here because callers without a socket have no watch in front of them.
    if (body.size() > kMaxBody) return HttpReply::detail(413, "body too large");
    HttpRequest req{method, splitPath(rawPath), query, body, {}, {}, header};
    bool pathKnown = false;
    for (const auto &r : _routes) {
        if (r.pattern.size() != req.segments.size()) continue;
        QStringList params;
        bool match = true;
        for (qsizetype i = 0; i < r.pattern.size() && match; ++i) {
            // Pattern "/v1/messages/{}/translations" on "/v1/messages/a%2Fb/translations" captures
            // {"a/b"}.
            if (r.pattern[i] == QLatin1String("{}"))
                params << req.segments[i];
            else
                match = r.pattern[i] == req.segments[i];
        }
        if (!match) continue;
        pathKnown = true;
        // The search goes on, since a later route may have the same path with this method. If none
        // has, pathKnown makes the answer 405 instead of 404.
        if (r.method != method) continue;
        req.params = params;
        // The verifier runs inside the try as well, so an exception from it becomes a reply like
        // one from the handler.
        try {
            if (r.auth == Auth::bearer) {
                const QByteArray value = header("Authorization");
                if (!value.startsWith("Bearer ")) return HttpReply::detail(401, "missing token");
                const auto user = _verifier(QString::fromLatin1(value.mid(7).trimmed()));
                if (!user) return HttpReply::detail(401, "invalid token");
                req.userID = *user;
            }
            return r.handler(req);
        } catch (const HttpError &e) {
            // Must precede the std::exception clause, which would catch HttpError too and turn its
            // status into 500. The text of an HttpError reaches the client; that of other
            // exceptions goes to stderr.
            return HttpReply::detail(e.status, e.what());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "http: %s %s failed: %s\n", method.constData(),
                         rawPath.constData(), e.what());
            return HttpReply::detail(500, "server error");
        }
    }
    if (pathKnown) return HttpReply::detail(405, "method not allowed");
    return HttpReply::detail(404, "not found");
}

namespace {
// The server hands WebSocket upgrades to the gateway itself; answering them here as well would
// put an HTTP reply in front of the handshake.
bool isUpgrade(const QHttpServerRequest &request) {
    return request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}
} // namespace

bool HttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    if (isUpgrade(request)) {
        // A WebSocket from here on, with limits of its own.
        delete ConnectionWatch::of(socket);
        return true;
    }
    requestDone(socket);
    // Stays encoded so that splitPath is the one place that decodes; decoding here would turn
    // "%2F" into a separator.
    const QByteArray path = request.url().path(QUrl::FullyEncoded).toUtf8();
    // Refers to `request`, so a handler must not keep HttpRequest::header beyond its call.
    const auto header = [&request](const QByteArray &name) { return request.value(name); };
    const QByteArray method = methodName(request.method());
    const HttpReply reply = dispatch(method, path, request.query(), request.body(), header);
    // One line per request: method, path (no query, which may hold names) and status.
    std::fprintf(stderr, "http: %s %s %d\n", method.constData(), path.constData(), reply.status);
    QHttpServerResponder responder = makeResponder(request, socket);
    if (reply.headers.empty()) {
        responder.write(reply.body, {{"Content-Type", reply.contentType}},
                        QHttpServerResponder::StatusCode(reply.status));
        return true;
    }
    // With extra headers the response is written piece by piece, in the order HTTP needs: status
    // line, headers, body. Content-Length has to be given explicitly on this path.
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    responder.writeHeader("Content-Type", reply.contentType);
    for (const auto &[name, value] : reply.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
    return true;
}

void HttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
    if (isUpgrade(request)) return;
    requestDone(socket);
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(HttpReply::detail(404, "not found").body,
                    {{"Content-Type", "application/json"}},
                    QHttpServerResponder::StatusCode::NotFound);
}

} // namespace localstack
