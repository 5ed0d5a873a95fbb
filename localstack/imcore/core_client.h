#pragma once

#include "localstack/common/json.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QNetworkAccessManager;
class QTimer;
class QWebSocket;

namespace localstack {

// One signed-in client of the local IM gateway: the behaviour behind the IM core library's C
// interface. It lives on a thread of its own (the library's) and answers every call and emits
// every event through `out`, from that thread, as the real core does.
//
// Answers follow the core's conventions: a record (or a list of records) is JSON text inside a
// JSON string; counts, ids and flags are plain JSON values; a failure is {"code", "msg"} with
// status 1. Events have status 2 and the payload {"method": listener, "arguments": {...}}.
class CoreClient : public QObject {
    Q_OBJECT
public:
    // status: 0 answer, 1 failure, 2 event.
    using Out = std::function<void(std::int64_t id, std::int32_t status, std::string payload)>;

    static constexpr std::int64_t kLoggedOut = 1;
    static constexpr std::int64_t kLoggingIn = 2;
    static constexpr std::int64_t kLoggedIn = 3;
    // Files above this size are refused before any upload (the server's body limit).
    static constexpr qint64 kMaxUpload = 16 * 1024 * 1024;

    explicit CoreClient(Out out, QObject *parent = nullptr);
    ~CoreClient() override;

    // One call of the C interface; runs on the client's thread.
    void handle(std::int64_t id, const std::string &method, const std::string &arguments);

    std::int64_t loginStatus() const { return _status; }

private:
    enum class Reply { record, raw, none };
    void answer(std::int64_t id, const Json &value, Reply kind);
    void fail(std::int64_t id, int code, const std::string &msg);
    void emitEvent(const char *listener, const std::string &type, Json extra = Json::object());

    void login(std::int64_t id, const Json &args);
    void logout(std::int64_t id);
    void connectSocket();
    void onFrame(const QString &text);
    void onPush(const Json &frame);
    void onWelcome(const Json &frame);
    void onClosed();
    void scheduleReconnect();
    void syncAfterReconnect();

    // Sends a request to the gateway; `then` (optional) sees the data before the answer.
    void remote(std::int64_t callId, const std::string &op, Json args, Reply reply,
                std::function<void(const Json &)> then = {});
    void request(const std::string &op, Json args, std::function<void(const Json &)> done);

    void sendMessage(std::int64_t id, const Json &args);
    void uploadFile(std::int64_t id, const Json &args);
    // Uploads the local file at `path`; `done` gets the URL and size, or an error text.
    void upload(const QString &path,
                std::function<void(QString url, qint64 size, QString error)> done);

    Json newMessage(std::int64_t contentType) const;
    Json createMessage(const std::string &method, const Json &args, bool &known) const;

    Out _out;
    QString _apiAddr;
    QString _wsAddr;
    QString _userID;
    QString _token;
    Json _self = Json::object();
    std::int64_t _status = kLoggedOut;
    QWebSocket *_socket = nullptr;
    QNetworkAccessManager *_net = nullptr;
    QTimer *_reconnect = nullptr;
    int _attempt = 0;
    bool _everConnected = false;
    std::optional<std::int64_t> _pendingLogin;
    std::int64_t _maxSeq = 0;
    std::int64_t _nextRequest = 0;
    std::map<std::int64_t, std::function<void(const Json &frame)>> _requests;
    std::set<std::string> _knownConversations;
};

} // namespace localstack
