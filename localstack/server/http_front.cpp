#include "localstack/server/http_front.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

#include <cstdio>

namespace localstack {

namespace {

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

QStringList splitPath(const QByteArray &raw) {
    QStringList out;
    for (const QByteArray &part : raw.split('/')) {
        if (part.isEmpty()) continue;
        out << QUrl::fromPercentEncoding(part);
    }
    return out;
}

} // namespace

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

void HttpFront::route(QByteArray method, const QString &pattern, Auth auth, Handler handler) {
    _routes.push_back(Route{std::move(method), pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts),
                            auth, std::move(handler)});
}

HttpReply HttpFront::dispatch(const QByteArray &method, const QByteArray &rawPath,
                              const QUrlQuery &query, const QByteArray &body,
                              const std::function<QByteArray(const QByteArray &)> &header) {
    if (body.size() > kMaxBody) return HttpReply::detail(413, "body too large");
    HttpRequest req{method, splitPath(rawPath), query, body, {}, {}, header};
    bool pathKnown = false;
    for (const auto &r : _routes) {
        if (r.pattern.size() != req.segments.size()) continue;
        QStringList params;
        bool match = true;
        for (qsizetype i = 0; i < r.pattern.size() && match; ++i) {
            if (r.pattern[i] == QLatin1String("{}"))
                params << req.segments[i];
            else
                match = r.pattern[i] == req.segments[i];
        }
        if (!match) continue;
        pathKnown = true;
        if (r.method != method) continue;
        req.params = params;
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
    if (isUpgrade(request)) return true;
    const QByteArray path = request.url().path(QUrl::FullyEncoded).toUtf8();
    const auto header = [&request](const QByteArray &name) { return request.value(name); };
    const QByteArray method = methodName(request.method());
    const HttpReply reply = dispatch(method, path, request.query(), request.body(), header);
    // One line per request: method, path (no query, which may hold names) and status.
    std::fprintf(stderr, "http: %s %s %d\n", method.constData(), path.constData(), reply.status);
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(reply.body, {{"Content-Type", reply.contentType}},
                    QHttpServerResponder::StatusCode(reply.status));
    return true;
}

void HttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
    if (isUpgrade(request)) return;
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(HttpReply::detail(404, "not found").body,
                    {{"Content-Type", "application/json"}},
                    QHttpServerResponder::StatusCode::NotFound);
}

} // namespace localstack
