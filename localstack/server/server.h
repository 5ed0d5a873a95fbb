#pragma once

#include "localstack/common/room_token.h"
#include "localstack/server/credentials.h"
#include "localstack/server/database.h"
#include "localstack/server/gateway.h"
#include "localstack/server/http_front.h"
#include "localstack/server/im_store.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace localstack {

struct ServerOptions {
    // Holds the database ("localstack.db"), the uploaded files and the demo password.
    QString dataDir;
    // 0 picks a free port.
    quint16 port = 0;
    // Deletes the database and the files first, so the demo organisation is seeded afresh.
    bool reset = false;
    // The verification code that registration accepts.
    QString verifyCode;
    // Milliseconds since the epoch; tests pass a clock of their own.
    std::function<std::int64_t()> now;
    // The room server's address for the call routes ("ws://127.0.0.1:<port>"); empty gives the
    // room server's default port, the server's own port plus one.
    QString roomsUrl;
};

// What the routes share.
struct ServerContext {
    Database &db;
    ImStore &im;
    Tokens &tokens;
    Gateway &gateway;
    std::function<std::int64_t()> now;
    QString dataDir;
    QString verifyCode;
    // "http://127.0.0.1:<port>", set once listening.
    QString baseUrl;
    // Signs the room tokens of the call routes, with the secret the room server shares.
    const RoomTokenSigner *roomSigner = nullptr;
    // "ws://127.0.0.1:<port>" of the room server.
    QString roomsUrl;
};

void addAccountRoutes(HttpFront &http, ServerContext &ctx);
void addSideRoutes(HttpFront &http, ServerContext &ctx);
void addFileRoutes(HttpFront &http, ServerContext &ctx);
void addCallRoutes(HttpFront &http, ServerContext &ctx);

// The local service stack in one object: the account server, the IM REST token check, the IM
// gateway and the side server on one loopback port, over one SQLite database. Listens on
// 127.0.0.1 only.
class LocalServer : public QObject {
    Q_OBJECT
public:
    static constexpr char kDemoPasswordFile[] = "demo-password.txt";

    explicit LocalServer(ServerOptions options, QObject *parent = nullptr);
    ~LocalServer() override;

    // Opens (creating, migrating, seeding) the database and starts listening; throws
    // std::runtime_error with the reason when it cannot.
    void start();
    quint16 port() const { return _port; }
    QString baseUrl() const { return _ctx ? _ctx->baseUrl : QString(); }
    // The demo users' password, when this start seeded them; else empty.
    QString seededPassword() const { return _seededPassword; }

    Database &db() { return *_db; }
    ImStore &im() { return *_im; }
    Tokens &tokens() { return *_tokens; }
    Gateway &gateway() { return *_gateway; }
    HttpFront &http() { return *_http; }

private:
    ServerOptions _options;
    std::unique_ptr<Database> _db;
    std::unique_ptr<ImStore> _im;
    std::unique_ptr<Tokens> _tokens;
    std::unique_ptr<Gateway> _gateway;
    std::unique_ptr<HttpFront> _http;
    std::unique_ptr<ServerContext> _ctx;
    std::unique_ptr<RoomTokenSigner> _roomSigner;
    quint16 _port = 0;
    QString _seededPassword;
};

} // namespace localstack
