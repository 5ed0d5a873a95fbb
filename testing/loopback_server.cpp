/*
 * Serves scripted HTTP or HTTPS replies to tests from inside the test process, driven by its Qt
 * event loop. A request is recorded first, then matched by method and path, and the reply it finds
 * is sent at once, after a delay on the kit clock, or not at all. The scripts, the record and the
 * waiting answers live in one private object to which the public class forwards. Since the reply
 * is chosen when the request arrives, a script must be set before that. A test must keep the loop
 * running, as runLoopUntil does, for requests to be handled.
 */
#include "testing/loopback_server.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <list>
#include <stdexcept>

namespace testing_support {

namespace {

QByteArray readFile(const QString &name) {
    // The folder macro must be a string literal, because it is joined to "/" at compile time.
    QFile f(QStringLiteral(SARN_TEST_CERTS_DIR "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing test certificate file " + name.toStdString());
    return f.readAll();
}

void answer(QHttpServerResponder &responder, const ScriptedReply &reply) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    // A scripted Content-Length goes out as given, even if it differs from the body, so a script
    // can send a false one. Otherwise the body's size is used: "abc" gives 3, and an empty body
    // gives 0.
    bool hasLength = false;
    for (const auto &[k, v] : reply.headers) {
        if (k.compare("Content-Length", Qt::CaseInsensitive) == 0) hasLength = true;
        responder.writeHeader(k, v);
    }
    if (!hasLength) responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}

} // namespace

std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return std::nullopt;
}

kit::Value RecordedRequest::json() const { return kit::Value::parse(body.toStdString()); }

ScriptedReply ScriptedReply::json(int status, const kit::Value &body) {
    ScriptedReply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = QByteArray::fromStdString(body.dump());
    return r;
}

ScriptedReply ScriptedReply::text(int status, QByteArray body, QByteArray contentType) {
    ScriptedReply r;
    r.status = status;
    r.headers = {{"Content-Type", std::move(contentType)}};
    r.body = std::move(body);
    return r;
}

class LoopbackServer::Impl : public QAbstractHttpServer {
public:
    // Keyed by method and encoded path. An empty method is the entry for any method.
    std::map<std::pair<QByteArray, QString>, ScriptedReply> scripts;
    std::vector<RecordedRequest> requests;

    // Answers that wait: for a timer, or for ever.
    struct Held {
        // The responder can only be moved, so an entry takes it over and keeps it until the answer
        // is sent or the server goes away.
        QHttpServerResponder responder;
        // The client may hang up while the answer waits; its socket is then gone.
        QPointer<QTcpSocket> socket;
        // Null for an answer that never comes. Declared last, so it is destroyed before the
        // responder and socket its callback uses.
        kit::TimerPtr timer;
    };
    // A list, because each timer callback keeps an iterator to its own entry, which must stay
    // valid while other entries come and go.
    std::list<Held> held;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override {
        RecordedRequest r;
        switch (request.method()) {
        case QHttpServerRequest::Method::Get:
            r.method = "GET";
            break;
        case QHttpServerRequest::Method::Post:
            r.method = "POST";
            break;
        case QHttpServerRequest::Method::Put:
            r.method = "PUT";
            break;
        case QHttpServerRequest::Method::Delete:
            r.method = "DELETE";
            break;
        case QHttpServerRequest::Method::Head:
            r.method = "HEAD";
            break;
        default:
            r.method = "OTHER";
            break;
        }
        // Scripts must use the encoded form too: a request for "/a%20b" does not match a script
        // for "/a b".
        r.path = request.url().path(QUrl::FullyEncoded);
        r.query = request.query();
        for (const auto &h : request.headers())
            r.headers.emplace_back(h.first, h.second);
        r.body = request.body();
        // Recorded before the lookup, so requests that get a 404 or no answer are also listed.
        requests.push_back(r);

        // The script is copied, so changing it later does not alter an answer already waiting. An
        // exact method wins over the any-method entry: with both "GET" and "" scripted on one
        // path, GET takes the first and POST the second.
        ScriptedReply reply;
        reply.status = 404;
        if (auto it = scripts.find({r.method, r.path}); it != scripts.end())
            reply = it->second;
        else if (auto any = scripts.find({QByteArray(), r.path}); any != scripts.end())
            reply = any->second;

        QHttpServerResponder responder = makeResponder(request, socket);
        // This wins over a delay when both are set.
        if (reply.neverAnswer) {
            held.push_back(Held{std::move(responder), socket, nullptr});
        } else if (reply.delayMs) {
            // A delay of 0 counts as set and still goes through the timer. The entry is stored
            // before its timer starts, because the callback needs the iterator.
            held.push_back(Held{std::move(responder), socket, nullptr});
            auto it = std::prev(held.end());
            it->timer = kit::Clock::I().oneShot(*reply.delayMs, [this, it, reply] {
                if (it->socket) answer(it->responder, reply);
                held.erase(it); // both clocks allow a timer to be dropped from its own callback
            });
        } else {
            answer(responder, reply);
        }
        return true;
    }
    // Qt calls this only when handleRequest returns false, which it never does here.
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}
};

LoopbackServer::LoopbackServer(Tls tls) : _impl(std::make_unique<Impl>()), _tls(tls) {
    if (tls != Tls::none) {
        const QString name =
            tls == Tls::trusted ? QStringLiteral("server") : QStringLiteral("selfsigned");
        const QSslCertificate cert(readFile(name + ".pem"), QSsl::Pem);
        const QSslKey key(readFile(name + ".key"), QSsl::Rsa, QSsl::Pem);
        _impl->sslSetup(cert, key);
    }
    // TLS must be set up before this call. Port 0 lets the system choose a free port; the result
    // is the real port, or 0 on failure.
    _port = _impl->listen(QHostAddress::LocalHost, 0);
    if (_port == 0) throw std::runtime_error("loopback server could not listen");
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
LoopbackServer::~LoopbackServer() = default;

QString LoopbackServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(_tls == Tls::none ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(_port);
}

void LoopbackServer::on(QByteArray method, QString path, ScriptedReply reply) {
    _impl->scripts[{std::move(method), std::move(path)}] = std::move(reply);
}

// The reference is live: a new request may move the elements, so don't keep pointers to them while
// the loop runs.
const std::vector<RecordedRequest> &LoopbackServer::requests() const { return _impl->requests; }

std::vector<RecordedRequest> LoopbackServer::requestsTo(const QString &path) const {
    std::vector<RecordedRequest> out;
    for (const auto &r : _impl->requests)
        if (r.path == path) out.push_back(r);
    return out;
}

// Scripts and waiting answers stay as they are.
void LoopbackServer::clearRequests() { _impl->requests.clear(); }

QSslCertificate LoopbackServer::testCa() { return QSslCertificate(readFile("ca.pem"), QSsl::Pem); }

void LoopbackServer::trustTestCa() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QSslCertificate ca = testCa();
    if (config.caCertificates().contains(ca)) return;
    config.addCaCertificate(ca);
    QSslConfiguration::setDefaultConfiguration(config);
}

quint16 LoopbackServer::closedPort() {
    // A socket bound to the port but never listening: connections to it are refused, and since
    // it stays bound for the life of the process no other test (nor an outgoing connection)
    // can take the port meanwhile, as could happen to a port merely freed.
    static const quint16 port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("no socket for a closed port");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel picks the port at bind, and getsockname reads it back in network byte order.
        address.sin_port = 0;
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            throw std::runtime_error("no free loopback port");
        return ntohs(address.sin_port);
    }();
    return port;
}

bool runLoopUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // Asked once more, so a condition met in the last pass still counts after the time limit.
    return done();
}

} // namespace testing_support
