// Bad input to the local server gets a clear 4xx, changes nothing and leaves the database sound.

#include "localstack/common/gateway_protocol.h"
#include "tests/localstack/stack/stack_fixture.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QWebSocket>

using testing_support::runTask;

namespace {

// A digest of every row of every table, to show that a request changed nothing.
QByteArray fingerprint(localstack::Database &db) {
    // Table names go into the digest along with the rows, so an added, dropped or renamed table
    // shows as well as a changed value. The names are read in sorted order, which keeps the digest
    // equal between two calls on an unchanged database. SQLite's own sqlite_ tables stay out of
    // it.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QSqlQuery tables =
        db.exec("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                "ORDER BY name");
    while (tables.next()) {
        const QString table = tables.value(0).toString();
        hash.addData(table.toUtf8());
        // Without an order SQLite may return rows in any sequence, and equal contents could then
        // hash differently. The positions 1 and 2 mean that a table here needs two columns or
        // more.
        QSqlQuery rows = db.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(table));
        // value(i) turns invalid past the last column, which ends the inner loop for narrow
        // tables; from wider ones the first 16 columns count. The separator byte after each value
        // keeps neighbours apart: "ab","c" and "a","bc" hash differently.
        while (rows.next())
            for (int i = 0; i < 16 && rows.value(i).isValid(); ++i)
                hash.addData(rows.value(i).toString().toUtf8() + '\x1f');
    }
    return hash.result();
}

// Adds nothing to the shared fixture; it gives these tests a name of their own and the fixture's
// server, token, clock and HTTP helpers.
class BadInputTest : public stack_test::StackTest {};

} // namespace

// Sends a table of bad requests over real HTTP and after each compares status, reply shape and
// database digest. The digest is taken once, after the setup has written its own rows, so each
// case is held against the same state.
TEST_F(BadInputTest, HttpRefusalsAreClearAndChangeNothing) {
    const QString me = tokenOf("10001");
    QString forged = me;
    // Changes one character and keeps the length. The ternary makes sure that the new character
    // differs from the old: an 'A' becomes 'B', and whatever else stood there becomes 'A'.
    forged[forged.size() - 2] = forged[forged.size() - 2] == 'A' ? 'B' : 'A';
    // Tokens are made at the shifted time, so this one is issued 31 days in the past. The LL
    // matters: 31 * 24 * 3600 * 1000 is 2,678,400,000, more than a 32-bit int can hold.
    clockOffsetMs = -31LL * 24 * 3600 * 1000;
    const QString expired = tokenOf("10001");
    // Back to the present before a request goes out; the token has to be old when it is judged,
    // not merely when it was made.
    clockOffsetMs = 0;
    // A message of a conversation between two other users.
    std::vector<localstack::Push> ignored;
    // This writes to the database, so it has to come before the digest on which the cases are
    // compared. The pushes it yields are dropped, as no client is connected to receive them.
    const auto theirs = server->im().send("10002",
                                          localstack::Json{{"clientMsgID", "theirs"},
                                                           {"contentType", 101},
                                                           {"textElem", {{"content", "私聊"}}}},
                                          "10003", {}, ignored);
    const QString theirID = QString::fromStdString(theirs["serverMsgID"].get<std::string>());
    // One byte over the limit is the smallest body that has to be refused for its size. It is sent
    // both to a JSON route and to the upload route.
    const QByteArray huge(localstack::HttpFront::kMaxBody + 1, ' ');

    // One request and the status it must get. An empty token means that the request carries no
    // authorization header at all, which is a different case from a wrong one.
    struct Case {
        const char *why;
        QByteArray method;
        QString path;
        QByteArray body;
        QString token;
        int status;
    };
    // Two paths are percent-encoded so that they reach the router as one segment: "1%20OR%201"
    // decodes to "1 OR 1" and "..%2F..%2Flocalstack.db" to "../../localstack.db". The 5000 open
    // brackets try the parser's depth, and 400 means that it gave up in good order. Another user's
    // message gets 404, the status of something that does not exist, so the answer does not
    // confirm the id.
    const Case cases[] = {
        {"malformed JSON to the account server", "POST", "/account/login", "{\"email\":", {}, 400},
        {"a JSON list where an object belongs", "PUT", "/v1/remarks", "[1,2]", me, 400},
        {"malformed JSON to the side server", "PUT", "/v1/remarks", "{remarks:", me, 400},
        {"JSON nested beyond any sense", "PUT", "/v1/remarks", QByteArray(5000, '['), me, 400},
        {"an unknown route", "GET", "/v1/nothing-here", {}, me, 404},
        {"an unknown top-level path", "POST", "/admin/drop", "{}", {}, 404},
        {"a known path with the wrong method", "GET", "/account/login", {}, {}, 405},
        {"a body over 16 MiB", "PUT", "/v1/remarks", huge, me, 413},
        {"an upload over 16 MiB", "PUT", "/v1/files?name=a.bin", huge, me, 413},
        {"no token", "GET", "/v1/directory", {}, {}, 401},
        {"a forged token", "PUT", "/v1/remarks", R"({"remarks":{"10002":"x"}})", forged, 401},
        {"an expired token", "PUT", "/v1/remarks", R"({"remarks":{"10002":"x"}})", expired, 401},
        {"another user's message", "GET", "/v1/messages/" + theirID + "/translations", {}, me, 404},
        {"translating another user's message", "POST", "/v1/translate",
         R"({"serverMsgId":")" + theirID.toUtf8() + R"(","text":"x","targets":["nl"]})", me, 404},
        {"a wrong password", "POST", "/v1/account/delete", R"({"password":"nope"})", me, 401},
        {"an announcement id that is no number",
         "POST",
         "/v1/announcements/1%20OR%201/read",
         {},
         me,
         404},
        {"an access request without an address",
         "POST",
         "/v1/access-request",
         R"({"name":"A","email":"not-an-address"})",
         {},
         400},
        {"a path that climbs out of the files",
         "GET",
         "/files/..%2F..%2Flocalstack.db/x",
         {},
         {},
         404},
        {"registration with a wrong code",
         "POST",
         "/account/register",
         R"({"user":{"phoneNumber":"13912345678","password":"0123456789abcdef0123456789abcdef","nickname":"N"},"verifyCode":"000000"})",
         {},
         400},
    };
    // Tokens, the expired one included, and the foreign message all exist by now. Setup that
    // writes must stay above this line, or the first case would be blamed for it.
    const QByteArray before = fingerprint(server->db());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        platform::HttpHeaders headers =
            c.token.isEmpty() ? platform::HttpHeaders{} : bearer(c.token);
        // Sent with all cases, even the GETs and the upload, so that a refusal cannot be put down
        // to a missing content type.
        headers.emplace_back("Content-Type", "application/json");
        const auto r = http(c.method, c.path, c.body, headers);
        EXPECT_EQ(r.status, c.status) << r.body.left(200).toStdString();
        // Two reply shapes pass: an object with "detail" or one with "errCode". A list, a bare
        // string or an object with neither fails.
        const auto reply = localstack::parseJson(r.body.toStdString());
        EXPECT_TRUE(reply.is_object() && (reply.contains("detail") || reply.contains("errCode")))
            << "a refusal says why in JSON";
        // An expectation, not an assertion, so the remaining cases still run. Since the baseline
        // is not renewed, a case that did change something makes the later ones fail too; the
        // first trace is the one to read.
        EXPECT_EQ(fingerprint(server->db()), before) << "nothing changed";
    }
    EXPECT_EQ(server->db().integrityCheck(), "ok");
}

// This API takes its token in a header named "token" instead of the bearer header, and tells the
// kinds of bad token apart by errCode while the HTTP status stays 401 for all of them.
TEST_F(BadInputTest, TheImRestApiNamesTheTokenProblemByItsCode) {
    clockOffsetMs = -31LL * 24 * 3600 * 1000;
    const QString expired = tokenOf("10001");
    clockOffsetMs = 0;
    // "a.b.c" has three parts divided by dots but no valid content, and gets 1502. An empty string
    // and "garbage" lack even that shape, and both get 1503.
    const std::pair<QString, int> cases[] = {
        {tokenOf("10001"), 0}, {expired, 1501}, {"a.b.c", 1502}, {"", 1503}, {"garbage", 1503}};
    for (const auto &[token, code] : cases) {
        SCOPED_TRACE(token.toStdString());
        const auto r = http("POST", "/user/get_users_info", R"({"userIDs":["10002"]})",
                            {{"token", token.toUtf8()}});
        EXPECT_EQ(localstack::parseJson(r.body.toStdString())["errCode"], code);
        EXPECT_EQ(r.status, code == 0 ? 200 : 401);
    }
}

// Calls the gateway's handler directly as user 10001, with no socket between, so the reply and the
// pushes can be looked at separately. The message sent first gives the cases something real to
// reach for.
TEST_F(BadInputTest, TheGatewayRefusesWhatIsNotTheSignedInUsersToTouch) {
    std::vector<localstack::Push> ignored;
    server->im().send("10002",
                      localstack::Json{{"clientMsgID", "private"},
                                       {"contentType", 101},
                                       {"textElem", {{"content", "只给王芳"}}}},
                      "10003", {}, ignored);
    using localstack::Json;
    // The conversation between 10002 and 10003, in which the signed-in 10001 has no part.
    const std::string theirs = "si_10002_10003";
    struct Case {
        const char *why;
        Json request;
    };
    // The JSON library turns a braced list into an object when each element is a pair that starts
    // with a string, which is how these requests get their shape. An empty pair of braces would
    // become null, hence the explicit Json::object() in the last case. The made-up id begins like
    // one of 10001's own but names three users, so a check of its beginning alone would let it
    // through.
    const Case cases[] = {
        {"reading another pair's history",
         {{"op", "getAdvancedHistoryMessageList"},
          {"args", {{"conversationID", theirs}, {"count", 20}}}}},
        {"marking another pair's conversation read",
         {{"op", "markConversationMessageAsRead"}, {"args", {{"conversationID", theirs}}}}},
        {"revoking another user's message",
         {{"op", "revokeMessage"},
          {"args", {{"conversationID", theirs}, {"clientMsgID", "private"}}}}},
        {"deleting in another pair's conversation",
         {{"op", "deleteMessageFromLocalAndSvr"},
          {"args", {{"conversationID", theirs}, {"clientMsgID", "private"}}}}},
        {"a conversation id made up to look like one's own",
         {{"op", "clearConversationAndDeleteAllMsg"},
          {"args", {{"conversationID", "si_10001_10002_10003"}}}}},
        {"sending as a notice",
         {{"op", "sendMessage"},
          {"args",
           {{"userID", "10002"}, {"message", {{"clientMsgID", "n1"}, {"contentType", 1501}}}}}}},
        {"reusing another user's message id",
         {{"op", "sendMessage"},
          {"args",
           {{"userID", "10002"},
            {"message", {{"clientMsgID", "private"}, {"contentType", 101}}}}}}},
        {"the members of a group one is not in",
         {{"op", "getGroupMemberList"}, {"args", {{"groupID", "g_nonexistent"}}}}},
        {"an op that does not exist", {{"op", "dropEverything"}, {"args", Json::object()}}},
    };
    const QByteArray before = fingerprint(server->db());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<localstack::Push> pushes;
        Json req = c.request;
        // The table is const, so the id goes into a copy. The refusal must carry the same 7 back,
        // as a client matches answers to its calls by that id.
        req["id"] = 7;
        const Json reply = server->gateway().handle("10001", req, pushes);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["id"], 7);
        EXPECT_TRUE(reply["code"].is_number_integer());
        // A push here would mean that other users heard of an action that was turned down.
        EXPECT_TRUE(pushes.empty()) << "a refusal tells nobody anything";
        EXPECT_EQ(fingerprint(server->db()), before);
    }
}

// Opens a real web socket for each case. The refusal arrives as a close frame: one close code for
// them all, and the precise reason as a number written in the close text.
TEST_F(BadInputTest, AGatewayConnectionNeedsATokenOfThatUser) {
    clockOffsetMs = -31LL * 24 * 3600 * 1000;
    const QString expired = tokenOf("10001");
    clockOffsetMs = 0;
    const std::string base = server->baseUrl().toStdString();
    // Here user is the one claimed in the address, which need not be the one the token was made
    // for.
    struct Case {
        const char *why;
        QString user;
        QString token;
        int reason;
    };
    // In the second case the token itself is good but belongs to 10001 while the address claims
    // 10002. The forged one is a good token with one character added.
    const Case cases[] = {
        {"expired", "10001", expired, localstack::imcodes::kTokenExpired},
        {"another user's token", "10002", tokenOf("10001"), localstack::imcodes::kTokenNotMatching},
        {"forged", "10001", tokenOf("10001") + "x", localstack::imcodes::kTokenInvalid},
        {"none", "10001", "", localstack::imcodes::kTokenMalformed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        QWebSocket ws;
        bool closed = false;
        QObject::connect(&ws, &QWebSocket::disconnected, [&] { closed = true; });
        ws.open(QUrl(server->baseUrl().replace("http:", "ws:") + "/im?userID=" + c.user +
                     "&token=" + c.token));
        QElapsedTimer t;
        t.start();
        // The socket makes progress only while this thread runs its event loop, so a plain sleep
        // would wait in vain. The wait ends after five seconds at the latest.
        while (!closed && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Without a close there is no close code or reason to read, so the test stops here.
        ASSERT_TRUE(closed);
        EXPECT_EQ(int(ws.closeCode()), localstack::gateway::kCloseRefused);
        EXPECT_EQ(ws.closeReason().toInt(), c.reason);
    }
    // Checked after all four refusals: none of them may leave a user counted as online.
    EXPECT_EQ(server->gateway().onlineCount(), 0);
}
