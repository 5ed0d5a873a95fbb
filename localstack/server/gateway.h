#pragma once

#include "localstack/common/json.h"
#include "localstack/server/im_store.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QWebSocket;

namespace localstack {

class Tokens;

// The IM gateway: one WebSocket per signed-in client. A second connection of the same user
// replaces the first, which is told it was kicked. Requests run one at a time on the server's
// thread; their pushes go out after the request's transaction committed.
class Gateway : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFrameBytes = 16 * 1024 * 1024;

    Gateway(ImStore &im, const Tokens &tokens, ImStore::Now now, QObject *parent = nullptr);
    ~Gateway() override;

    // Takes a socket that asked for the gateway path.
    void accept(std::unique_ptr<QWebSocket> socket);
    void deliver(const std::vector<Push> &pushes);
    int onlineCount() const { return int(_online.size()); }
    // Closes the connection of `userID`, whose tokens were just revoked, as refused with an
    // invalid token.
    void closeRevoked(const QString &userID);

    // Answers one request frame; public for the tests of the dispatch.
    Json handle(const QString &self, const Json &request, std::vector<Push> &pushes);

private:
    void serve(QWebSocket *socket);
    void onText(QWebSocket *socket, const QString &self, const QString &text);
    void drop(QWebSocket *socket);

    ImStore &_im;
    const Tokens &_tokens;
    ImStore::Now _now;
    struct Online {
        QWebSocket *socket;
        // The generation of the token the connection was opened with.
        std::int64_t generation;
    };
    std::map<QString, Online> _online;
};

} // namespace localstack
