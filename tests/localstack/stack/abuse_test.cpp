// What one user or a stranger can do to the local server and to the other users: plant
// translations, keep using a token after the password changed, stall the server with a body, tell
// accounts apart by the time of a sign-in, or have an upload shown as a page.

#include "localstack/common/gateway_protocol.h"
#include "tests/localstack/stack/stack_fixture.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

using localstack::Json;

namespace {

// Pumps the event loop until `done` holds, for at most `ms` of real time.
bool pumpUntil(const std::function<bool()> &done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class AbuseTest : public stack_test::StackTest {
protected:
    static platform::HttpHeaders jsonBearer(const QString &token) {
        platform::HttpHeaders h = bearer(token);
        h.emplace_back("Content-Type", "application/json");
        return h;
    }
    // A gateway connection of `user` with `token`; `closed` turns true when the server ends it.
    std::unique_ptr<QWebSocket> connectGateway(const QString &user, const QString &token,
                                               bool &closed) {
        auto ws = std::make_unique<QWebSocket>();
        QObject::connect(ws.get(), &QWebSocket::disconnected, [&closed] { closed = true; });
        auto welcomed = std::make_shared<bool>(false);
        QObject::connect(ws.get(), &QWebSocket::textMessageReceived, [welcomed](const QString &t) {
            if (t.contains("welcome")) *welcomed = true;
        });
        ws->open(QUrl(server->baseUrl().replace("http:", "ws:") + "/im?userID=" + user +
                      "&token=" + token));
        EXPECT_TRUE(pumpUntil([&] { return *welcomed || closed; }));
        EXPECT_TRUE(*welcomed) << "the gateway took the connection";
        return ws;
    }
    // Sends `head` and `body` on a connection of its own; gives what the server answered
    // within `ms`.
    QByteArray raw(const QByteArray &head, const QByteArray &body = {}, int ms = 3000) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, server->port());
        EXPECT_TRUE(pumpUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }));
        s.write(head);
        for (qsizetype at = 0; at < body.size(); at += 1024 * 1024) {
            s.write(body.mid(at, 1024 * 1024));
            pumpUntil([&] { return s.bytesToWrite() < 4 * 1024 * 1024; });
        }
        QByteArray answer;
        pumpUntil(
            [&] {
                answer += s.readAll();
                return answer.contains("\r\n\r\n") || s.state() != QAbstractSocket::ConnectedState;
            },
            ms);
        answer += s.readAll();
        return answer;
    }
};

} // namespace

// The translation every participant is served is made of the message as stored: the text a
// caller sends along is not what gets translated.
TEST_F(AbuseTest, ATranslationCannotBePlantedByAParticipant) {
    std::vector<localstack::Push> ignored;
    const Json sent = server->im().send("10001",
                                        Json{{"clientMsgID", "to-be-translated"},
                                             {"contentType", 101},
                                             {"textElem", {{"content", "明天开会"}}}},
                                        "10002", {}, ignored);
    const QString id = QString::fromStdString(sent["serverMsgID"].get<std::string>());
    const QString reader = tokenOf("10002");
    ASSERT_EQ(http("PUT", "/v1/me/translation-consent", R"({"version":"2025-01","accepted":true})",
                   jsonBearer(reader))
                  .status,
              200);

    const auto planted =
        http("POST", "/v1/translate",
             R"({"serverMsgId":")" + id.toUtf8() + R"(","text":"会议取消","targets":["nl"]})",
             jsonBearer(reader));
    ASSERT_EQ(planted.status, 200) << planted.body.toStdString();
    const auto served =
        http("GET", "/v1/messages/" + id + "/translations", {}, jsonBearer(tokenOf("10001")));
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(localstack::parseJson(served.body.toStdString())["translations"]["nl"],
              "[nl] 明天开会")
        << "the author reads the translation of what was written";

    // A revoked message has nothing left to translate.
    server->im().revoke("10001", "si_10001_10002", "to-be-translated");
    EXPECT_EQ(http("POST", "/v1/translate",
                   R"({"serverMsgId":")" + id.toUtf8() + R"(","targets":["en"]})",
                   jsonBearer(reader))
                  .status,
              404);
}

// A password change or an account deletion revokes every token issued before it: over HTTP, on
// the IM REST API and on the gateway, where an open connection is closed at once.
TEST_F(AbuseTest, RevokedTokensAreRefusedEverywhere) {
    const QString old = tokenOf("10001");
    bool closed = false;
    auto ws = connectGateway("10001", old, closed);
    ASSERT_EQ(server->gateway().onlineCount(), 1);

    const auto changed =
        http("POST", "/v1/me/change-password",
             Json{{"old", password.toStdString()}, {"new", "another-secret"}}.dump().c_str(),
             jsonBearer(old));
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    const auto fresh =
        localstack::textAt(localstack::parseJson(changed.body.toStdString()), "imToken");
    ASSERT_TRUE(fresh);

    ASSERT_TRUE(pumpUntil([&] { return closed; })) << "the open connection is closed";
    EXPECT_EQ(int(ws->closeCode()), localstack::gateway::kCloseRefused);
    EXPECT_EQ(ws->closeReason().toInt(), localstack::imcodes::kTokenInvalid);
    EXPECT_EQ(server->gateway().onlineCount(), 0);

    EXPECT_EQ(http("GET", "/v1/directory", {}, bearer(old)).status, 401);
    EXPECT_EQ(
        http("POST", "/user/get_users_info", R"({"userIDs":["10002"]})", {{"token", old.toUtf8()}})
            .status,
        401);
    bool refusedAgain = false;
    QWebSocket again;
    QObject::connect(&again, &QWebSocket::disconnected, [&] { refusedAgain = true; });
    again.open(QUrl(server->baseUrl().replace("http:", "ws:") + "/im?userID=10001&token=" + old));
    ASSERT_TRUE(pumpUntil([&] { return refusedAgain; }));
    EXPECT_EQ(again.closeReason().toInt(), localstack::imcodes::kTokenInvalid);

    const QString renewed = QString::fromStdString(*fresh);
    EXPECT_EQ(http("GET", "/v1/directory", {}, bearer(renewed)).status, 200)
        << "the token of the change works";
    EXPECT_EQ(http("GET", "/v1/directory", {}, bearer(tokenOf("10002"))).status, 200)
        << "other users keep theirs";

    // A deleted account's connection stops delivering at once.
    const QString leaving = tokenOf("10003");
    bool leavingClosed = false;
    auto leavingWs = connectGateway("10003", leaving, leavingClosed);
    ASSERT_EQ(http("POST", "/v1/account/delete",
                   Json{{"password", password.toStdString()}}.dump().c_str(), jsonBearer(leaving))
                  .status,
              200);
    ASSERT_TRUE(pumpUntil([&] { return leavingClosed; }));
    EXPECT_EQ(http("GET", "/v1/directory", {}, bearer(leaving)).status, 401);
}

// A request that announces a body over the limit is answered before any of it is read, and the
// server goes on serving; one without a length is cut off once it passes the limit.
TEST_F(AbuseTest, OversizedBodiesAreRefusedBeforeTheyAreRead) {
    const QByteArray head =
        "PUT /v1/remarks HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
        tokenOf("10001").toUtf8() +
        "\r\nContent-Type: application/json\r\nContent-Length: 268435456"
        "\r\n\r\n";
    QElapsedTimer t;
    t.start();
    const QByteArray answer = raw(head, "{\"remarks\":");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.left(200).toStdString();
    EXPECT_LT(t.elapsed(), 3000);

    const QByteArray chunked = "PUT /v1/files?name=a.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Authorization: Bearer " +
                               tokenOf("10001").toUtf8() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    QByteArray body;
    const QByteArray chunk(1024 * 1024, 'x');
    for (int i = 0; i < 17; ++i)
        body += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    const QByteArray cut = raw(chunked, body, 10'000);
    EXPECT_TRUE(cut.startsWith("HTTP/1.1 413")) << cut.left(200).toStdString();

    EXPECT_EQ(http("GET", "/healthz").status, 200);
}

// Forty thousand keys in a body that needs no token are refused in well under a second; the
// server is free for the next request at once.
TEST_F(AbuseTest, ABodyWithManyKeysIsRefusedQuickly) {
    QByteArray body = "{";
    for (int i = 0; i < 40'000; ++i)
        body += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":0";
    body += "}";
    QElapsedTimer t;
    t.start();
    const auto r = http("POST", "/account/login", body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(http("GET", "/healthz").status, 200);
    EXPECT_LT(t.elapsed(), 1000);
}

// A sign-in to an account that does not exist costs the same hashing as a wrong password.
TEST_F(AbuseTest, ASignInTakesAsLongWhetherOrNotTheAccountExists) {
    const auto signIn = [this](const char *email) {
        const QByteArray digest =
            QCryptographicHash::hash("wrong password", QCryptographicHash::Md5).toHex();
        QElapsedTimer t;
        t.start();
        const auto r =
            http("POST", "/account/login",
                 R"({"email":")" + QByteArray(email) + R"(","password":")" + digest + R"("})",
                 {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 401);
        return t.elapsed();
    };
    qint64 known = INT64_MAX;
    qint64 unknown = INT64_MAX;
    for (int i = 0; i < 3; ++i) {
        known = std::min(known, signIn("zhang.wei@demo.local"));
        unknown = std::min(unknown, signIn("nobody@demo.local"));
    }
    // The hashing dominates both; without it, the unknown account answers some hundred times
    // faster.
    EXPECT_GT(unknown * 3, known) << "known " << known << " ms, unknown " << unknown << " ms";
}

// An upload is served as a download under its name, never as a page of the server's origin.
TEST_F(AbuseTest, UploadsAreServedAsAttachments) {
    struct Case {
        const char *name;
        QByteArray body;
        QByteArray type;
    };
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += QByteArray(64, '\0');
    const Case cases[] = {
        {"page.html", "<html><script>alert(1)</script></html>", "application/octet-stream"},
        {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script/></svg>",
         "application/octet-stream"},
        {"photo.png", png, "image/png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto up = http("PUT", QStringLiteral("/v1/files?name=") + c.name, c.body,
                             bearer(tokenOf("10001")));
        ASSERT_EQ(up.status, 200) << up.body.toStdString();
        const QUrl url(QString::fromStdString(
            localstack::textAt(localstack::parseJson(up.body.toStdString()), "url").value()));
        const auto down = http("GET", url.path(QUrl::FullyEncoded));
        ASSERT_EQ(down.status, 200);
        EXPECT_EQ(down.body, c.body);
        EXPECT_EQ(down.header("Content-Type"), c.type);
        EXPECT_EQ(down.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(down.header("Content-Disposition"),
                  "attachment; filename*=UTF-8''" + QByteArray(c.name));
    }
}
