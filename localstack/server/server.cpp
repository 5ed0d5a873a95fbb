/*
 * Brings the local server up in one pass: it prepares the data folder, opens the database, builds
 * the token, message-store, gateway and HTTP objects on top of it, and only then listens on
 * loopback. The order of construction matters, because later objects hold or use earlier ones and
 * the shared context hands them to the route functions. WebSocket connections arrive at the HTTP
 * front and pass to the gateway when their path matches.
 */
#include "localstack/server/server.h"

#include "localstack/common/gateway_protocol.h"
#include "localstack/server/seed.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QWebSocket>

namespace localstack {

namespace {

constexpr char kDbFile[] = "localstack.db";

// A missing file is no error here, so a reset also works on a fresh folder. SQLite's "-wal" and
// "-shm" files must go with the main file, or an old log could meet a new database.
void removeDatabase(const QString &dir) {
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(dir + QLatin1Char('/') + QLatin1String(kDbFile) + QLatin1String(suffix));
    QDir(dir + QStringLiteral("/files")).removeRecursively();
    QFile::remove(dir + QLatin1Char('/') + QLatin1String(LocalServer::kDemoPasswordFile));
}

void writePrivate(const QString &path, const QByteArray &data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    // Permissions are narrowed before the write, so the data is not yet in the file while others
    // might read it.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(data);
}

} // namespace

LocalServer::LocalServer(ServerOptions options, QObject *parent)
    : QObject(parent), _options(std::move(options)) {
    if (!_options.now) _options.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

LocalServer::~LocalServer() {
    // HTTP goes first because its verifier and routes use the other objects; left to member order,
    // _ctx would be destroyed before _http.
    _http.reset();
    _gateway.reset();
}

void LocalServer::start() {
    const QString dir = QDir(_options.dataDir).absolutePath();
    if (!QDir().mkpath(dir + QStringLiteral("/files")))
        throw std::runtime_error("cannot create " + dir.toStdString());
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (_options.reset) removeDatabase(dir);
    // A reset has just removed the files folder, so it is made again.
    QDir().mkpath(dir + QStringLiteral("/files"));

    _db = std::make_unique<Database>(dir + QLatin1Char('/') + QLatin1String(kDbFile));
    QString secret = _db->meta(QStringLiteral("token_secret"));
    // The secret is created once and then reused, so tokens issued before a restart can still be
    // checked after it.
    if (secret.isEmpty()) {
        secret = randomText(48);
        _db->transact([&] { _db->setMeta(QStringLiteral("token_secret"), secret); });
    }
    _tokens = std::make_unique<Tokens>(secret.toLatin1());
    _im = std::make_unique<ImStore>(*_db, _options.now);
    if (_db->meta(QStringLiteral("seeded")).isEmpty()) {
        _seededPassword = randomText(12);
        seedDemo(*_db, _seededPassword, _options.now());
        writePrivate(dir + QLatin1Char('/') + QLatin1String(kDemoPasswordFile),
                     _seededPassword.toUtf8() + '\n');
    }

    _gateway = std::make_unique<Gateway>(*_im, *_tokens, _options.now);
    auto verifier = [this](const QString &token) -> std::optional<QString> {
        const auto checked = _tokens->check(token, _options.now());
        if (checked.verdict != Tokens::Verdict::valid) return std::nullopt;
        // A well-formed, unexpired token is not enough: its generation must also still be the
        // user's current one.
        if (!_im->tokenIsCurrent(checked.userID, checked.generation)) return std::nullopt;
        return checked.userID;
    };
    _roomSigner = std::make_unique<RoomTokenSigner>(loadOrCreateRoomSecret(dir));
    _http = std::make_unique<HttpFront>(verifier);
    _ctx = std::unique_ptr<ServerContext>(new ServerContext{
        *_db, *_im, *_tokens, *_gateway, _options.now, dir, _options.verifyCode, {}, nullptr, {}});
    addAccountRoutes(*_http, *_ctx);
    addSideRoutes(*_http, *_ctx);
    addFileRoutes(*_http, *_ctx);
    _ctx->roomSigner = _roomSigner.get();
    addCallRoutes(*_http, *_ctx);
    connect(_http.get(), &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (_http->hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = _http->nextPendingWebSocketConnection();
            if (socket->requestUrl().path() == QLatin1String(localstack::gateway::kPath)) {
                _gateway->accept(std::move(socket));
            } else {
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                              QStringLiteral("unknown path"));
                socket.release()->deleteLater();
            }
        }
    });
    _port = _http->listenGuarded(QHostAddress::LocalHost, _options.port);
    if (_port == 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(_options.port));
    // The port is known only after listening: if option 0 yields port 50000, baseUrl ends in 50000
    // and an empty roomsUrl option gives 50001.
    _ctx->baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(_port);
    _ctx->roomsUrl = _options.roomsUrl.isEmpty()
                         ? QStringLiteral("ws://127.0.0.1:%1").arg(int(_port) + 1)
                         : _options.roomsUrl;
}

} // namespace localstack
