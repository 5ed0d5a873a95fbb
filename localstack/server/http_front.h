#pragma once

#include "localstack/common/json.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace localstack {

// One HTTP request as the routes see it.
struct HttpRequest {
    QByteArray method;
    // Decoded path segments: "/v1/messages/a%2Fb/x" gives {"v1", "messages", "a/b", "x"}.
    QStringList segments;
    QUrlQuery query;
    QByteArray body;
    // Captured "{}" segments of the route, in order.
    QStringList params;
    // The user the bearer token proved, for routes that need one.
    QString userID;
    std::function<QByteArray(const QByteArray &)> header;

    // The body as a JSON object; throws HttpError 400 when it is not one.
    Json json() const;
};

struct HttpReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Further response headers.
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    static HttpReply json(int status, const Json &body);
    // {"detail": text}, the side server's form of a refusal.
    static HttpReply detail(int status, const std::string &text);
};

class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string &detail) : std::runtime_error(detail), status(status) {}
    int status;
};

// The HTTP side of the server: a table of routes matched on method and path segments, a limit
// on the body size, and JSON refusals for everything that does not fit. WebSocket upgrades go to
// `onWebSocket`. The size limit holds before a request is read: a request that announces a body
// over kMaxBody, or whose header or body grows past the limits as it arrives, is answered 413
// (431 for the header) and its connection closed, without keeping what it sent.
class HttpFront : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxBody = 16 * 1024 * 1024;
    static constexpr qsizetype kMaxHead = 64 * 1024;
    // How long a refused connection is drained before it is closed.
    static constexpr int kDrainMs = 5000;

    enum class Auth { none, bearer };
    using Handler = std::function<HttpReply(HttpRequest &)>;
    // Gives the user a bearer token proves, or none.
    using Verifier = std::function<std::optional<QString>(const QString &token)>;

    explicit HttpFront(Verifier verifier, QObject *parent = nullptr);

    // Listens on `address`, watching each connection for the limits; gives the port, 0 when it
    // cannot listen.
    quint16 listenGuarded(const QHostAddress &address, quint16 port);

    // `pattern` is a path like "/v1/messages/{}/translations".
    void route(QByteArray method, const QString &pattern, Auth auth, Handler handler);

    // The body length a request head (request line and header lines, without the blank line)
    // announces: none without Content-Length, -1 when its value is no length.
    static std::optional<qint64> announcedLength(const QByteArray &head);

    // Runs the route table on one request; public so that tests can drive it without a socket.
    HttpReply dispatch(const QByteArray &method, const QByteArray &rawPath, const QUrlQuery &query,
                       const QByteArray &body,
                       const std::function<QByteArray(const QByteArray &)> &header);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route {
        QByteArray method;
        QStringList pattern;
        Auth auth;
        Handler handler;
    };
    class ConnectionWatch;
    void watch(QTcpSocket *socket);
    void check(QTcpSocket *socket, ConnectionWatch &watch);
    void refuse(QTcpSocket *socket, ConnectionWatch &watch, int status, const char *reason,
                const std::string &detail);
    static void requestDone(QTcpSocket *socket);

    std::vector<Route> _routes;
    Verifier _verifier;
};

} // namespace localstack
