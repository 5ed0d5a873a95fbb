/*
 * Runs translator API calls against a loopback TLS server and checks both the request that arrives
 * and the value the caller gets. One table from operations() drives the success, failure and
 * logging tests; the remaining tests script single endpoints whose replies need finer checks. A
 * test scripts a reply with server.on, runs the call to its end with runTask, then reads the
 * recorded requests. All of them share the static endpoint setting, so after pointing calls at a
 * closed port a test has to point them back before it can expect a reply. Clearing the recorded
 * requests leaves the scripted replies in place.
 */
#include "app/config.h"
#include "app/side_server/translator_api.h"
#include "testing/fake_clock.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sarn;
using testing_support::FakeClock;
using testing_support::LoopbackServer;
using testing_support::runTask;
using testing_support::ScriptedReply;

namespace {

// Google Test builds a new fixture for each test, so scripts and recorded requests start empty,
// while the endpoint setting is static and has to be set and reset by hand.
class TranslatorApiTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture object and therefore before its server is constructed.
    static void SetUpTestSuite() { LoopbackServer::trustTestCa(); }
    void SetUp() override { pointAt(server.baseUrl()); }
    // The endpoint override outlives the fixture; left in place, later tests would send their
    // calls to a server that is gone.
    void TearDown() override { Config::resetForTest(); }
    // Copies the built-in endpoints and replaces one of them, so the others keep their values.
    // Tests call it again midway to switch between the live server and a closed port; the next
    // operation started uses the new base.
    static void pointAt(const QString &base) {
        Config::Endpoints e = Config::builtIn();
        e.translatorApi = base;
        Config::setEndpointsForTest(e);
    }
    // Constructed before SetUp and destroyed after TearDown, so its base URL is valid for as long
    // as the override points at it.
    LoopbackServer server{LoopbackServer::Tls::trusted};
};

// Each operation's result in one comparable text, so one table covers them all.
std::string show(bool b) { return b ? "true" : "false"; }
// An empty optional prints as "none" and an empty string as "", which keeps the two apart. Which
// of them means success depends on the operation: changePassword gives no text when it worked,
// announcements gives no value when it failed.
std::string show(const std::optional<QString> &s) { return s ? s->toStdString() : "none"; }
std::string show(const std::optional<kit::Value> &v) { return v ? v->dump() : "none"; }
std::string show(const kit::Value &v) { return v.dump(); }

// One row of the table: what the call must send, what the server answers, and how the outcome
// reads after show().
struct Operation {
    const char *name;
    QByteArray method;
    // Without the query, which the server records separately.
    QString path;
    bool authed;
    kit::Value requestBody; // null: no body
    kit::Value okReply;     // answered with 200
    std::string okResult;   // `run` on success
    // An empty string marks a row whose failure result depends on the kind of failure; the
    // quiet-failure test skips it.
    std::string failResult; // on 4xx/5xx/closed port/time-out
    // A factory and not a ready task, because the failure test starts the same operation four
    // times with other replies and endpoints in between.
    std::function<kit::Task<std::string>()> run;
};

// Turns a task of any showable type into a task of text, so rows with different result types fit
// one std::function. T picks the show() overload at compile time; a new result type needs its own
// overload above.
template <class T> kit::Task<std::string> shown(kit::Task<T> t) {
    T v = co_await std::move(t);
    co_return show(v);
}

// The lambdas copy tok, so they stay usable after this function has returned. Bodies are later
// compared as dumped text, so the keys of requestBody must stand in the order in which the call
// writes them.
std::vector<Operation> operations() {
    // The same literal is expected in the Authorization header and searched for in the log lines;
    // change all of them together.
    const QString tok = "tok-1";
    return {
        {"setLang",
         "POST",
         "/v1/me/lang",
         true,
         {{"lang", "th"}},
         kit::Value::object(),
         "true",
         "false",
         [=] { return shown(TranslatorApi::setLang(tok, "th")); }},
        {"announcements",
         "GET",
         "/v1/announcements",
         true,
         nullptr,
         {{"items", {1}}},
         R"({"items":[1]})",
         "none",
         [=] { return shown(TranslatorApi::announcements(tok, "en")); }},
        {"announcementRead", "POST", "/v1/announcements/12/read", true, nullptr,
         kit::Value::object(), "true", "false",
         [=] { return shown(TranslatorApi::announcementRead(tok, 12)); }},
        {"remarksPut",
         "PUT",
         "/v1/remarks",
         true,
         {{"remarks", {{"u1", "Boss"}}}},
         kit::Value::object(),
         "true",
         "false",
         [=] {
             return shown(TranslatorApi::remarksPut(tok, {{"u1", "Boss"}}));
         }},
        {"mustChangePassword",
         "GET",
         "/v1/me/status",
         true,
         nullptr,
         {{"isAdmin", false}, {"mustChangePassword", true}},
         "true",
         "false",
         [=] { return shown(TranslatorApi::mustChangePassword(tok)); }},
        {"adminSsoCode",
         "POST",
         "/v1/admin/sso",
         true,
         nullptr,
         {{"code", "abc"}},
         "abc",
         "none",
         [=] { return shown(TranslatorApi::adminSsoCode(tok)); }},
        {"pushUnregister",
         "POST",
         "/v1/push/unregister",
         true,
         {{"platform", "windows"}},
         kit::Value::object(),
         "true",
         "false",
         [=] { return shown(TranslatorApi::pushUnregister(tok)); }},
        {"report",
         "POST",
         "/v1/report",
         true,
         {{"targetUserID", "u2"}, {"serverMsgID", nullptr}, {"reason", "spam"}},
         kit::Value::object(),
         "true",
         "false",
         [=] { return shown(TranslatorApi::report(tok, "spam", "u2")); }},
        {"callRing",
         "POST",
         "/v1/call/ring",
         true,
         {{"to", "u2"}, {"callId", "c1"}, {"media", "video"}, {"name", "Nok"}, {"op", "ring"}},
         kit::Value::object(),
         "true",
         "false",
         [=] { return shown(TranslatorApi::callRing(tok, "c1", "video", "Nok", "u2")); }},
        {"gcallToken",
         "POST",
         "/v1/gcall/token",
         true,
         {{"groupID", "g1"}, {"name", "Nok"}},
         {{"token", "t"}},
         R"({"token":"t","_status":200})",
         "",
         [=] { return shown(TranslatorApi::gcallToken(tok, "g1", "Nok")); }},
        {"gcallStatus",
         "GET",
         "/v1/gcall/status",
         true,
         nullptr,
         {{"active", true}},
         R"({"active":true})",
         "none",
         [=] { return shown(TranslatorApi::gcallStatus(tok, "g 1&x")); }},
        {"changePassword",
         "POST",
         "/v1/me/change-password",
         true,
         {{"old", "a"}, {"new", "b"}},
         kit::Value::object(),
         "none",
         "",
         [=] { return shown(TranslatorApi::changePassword(tok, "a", "b")); }},
        {"requestAccess",
         "POST",
         "/v1/access-request",
         false,
         {{"name", "N"},
          {"email", "e@x"},
          {"org", "O"},
          {"lang", "en"},
          {"note", ""},
          {"unitId", 4}},
         kit::Value::object(),
         "none",
         "",
         [=] { return shown(TranslatorApi::requestAccess("e@x", "en", "N", "", "O", 4)); }},
    };
}

// Checks the successful path of each row in both directions: the request on the wire and the reply
// as the caller sees it.
TEST_F(TranslatorApiTest, EveryOperationSendsItsRequestAndReadsItsReply) {
    for (const auto &op : operations()) {
        SCOPED_TRACE(op.name);
        // Without this the count below would include the requests of earlier rows.
        server.clearRequests();
        server.on(op.method, op.path, ScriptedReply::json(200, op.okReply));
        EXPECT_EQ(runTask(op.run()), op.okResult);
        // Stops the test when nothing arrived, since the next line takes the first element; more
        // than one request, such as a silent repeat, fails as well.
        ASSERT_EQ(server.requests().size(), 1u);
        const auto &req = server.requests()[0];
        EXPECT_EQ(req.method, op.method);
        EXPECT_EQ(req.path, op.path);
        if (op.authed) {
            EXPECT_EQ(req.header("Authorization"), std::optional<QByteArray>("Bearer tok-1"));
        } else {
            // The header must be absent, not just empty. requestAccess is the row that takes this
            // branch, as its caller has no token to send.
            EXPECT_FALSE(req.header("Authorization"));
        }
        // Holds for POST rows too: announcementRead and adminSsoCode post with no bytes at all.
        if (op.requestBody.is_null()) {
            EXPECT_TRUE(req.body.isEmpty());
        } else {
            EXPECT_EQ(req.header("Content-Type"), std::optional<QByteArray>("application/json"));
            // Comparing dumps also pins the key order and explicit nulls, such as the serverMsgID
            // of the report row, which has to be sent as null and not left out.
            EXPECT_EQ(req.json().dump(), op.requestBody.dump());
        }
        // The row passes "g 1&x". Unescaped, the ampersand would end the value and the server
        // would read "g 1", so getting the whole text back proves the encoding.
        if (op.path == "/v1/gcall/status") {
            EXPECT_EQ(req.query.queryItemValue("groupID", QUrl::FullyDecoded), "g 1&x");
        }
    }
}

// Puts the rows through four failures: a 404, a 500, a refused connection and a server that stays
// silent. The caller must get the same plain result for each, with no exception.
TEST_F(TranslatorApiTest, EveryOperationFailsQuietlyOnErrorStatusesAndTransportFailures) {
    for (const auto &op : operations()) {
        if (op.failResult.empty()) continue; // answered with texts or statuses, covered below
        SCOPED_TRACE(op.name);
        // The error carries the body of a success, so the status alone has to decide.
        // mustChangePassword, for example, receives true in the body and must still give false.
        for (int status : {404, 500}) {
            SCOPED_TRACE(status);
            server.on(op.method, op.path, ScriptedReply::json(status, op.okReply));
            EXPECT_EQ(runTask(op.run()), op.failResult);
        }
        pointAt(QStringLiteral("https://127.0.0.1:%1").arg(LoopbackServer::closedPort()));
        EXPECT_EQ(runTask(op.run()), op.failResult) << "closed port";
        // The time-out step below needs a server that accepts the request.
        pointAt(server.baseUrl());

        // Created this late so that the real network steps above run before fake time starts; it
        // ends with the loop pass.
        FakeClock clock;
        ScriptedReply never;
        never.neverAnswer = true;
        server.on(op.method, op.path, never);
        // Drops the requests of the 404 and 500 steps; otherwise the wait below would be satisfied
        // before the silent request had arrived.
        server.clearRequests();
        // Starts the call without waiting for it, so the test can move the clock meanwhile and ask
        // whether it has completed.
        kit::SharedFuture<std::string> pending(op.run());
        // Waits for the request to reach the server first, so the 30 seconds pass on a request
        // that is truly in flight.
        ASSERT_TRUE(testing_support::runLoopUntil([&] { return !server.requests().empty(); }));
        clock.advance(30'000);
        // Has to hold before the result is awaited, because no reply will ever come to end the
        // wait.
        ASSERT_TRUE(pending.isCompleted()) << "every request has a limit";
        EXPECT_EQ(runTask(pending.get()), op.failResult) << "time-out";
    }
}

// Every line the app writes to the debug log while it is alive.
struct LogCapture {
    // Static because a Qt message handler is a plain function pointer and cannot carry an object.
    // Two captures at the same time would therefore share and clear one list.
    static inline std::vector<QString> lines;
    QtMessageHandler previous;
    LogCapture() {
        lines.clear();
        // The lambda captures nothing, which lets it convert to the handler type. It does not pass
        // messages on to the previous handler, so they do not show in the test output during the
        // capture.
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &m) { lines.push_back(m); });
    }
    // Also runs when an ASSERT leaves the test early, so the handler does not stay installed.
    ~LogCapture() { qInstallMessageHandler(previous); }
};

// Covers all rows, including those the quiet-failure test skips. The first half fails to connect,
// the second gets a reply that cannot be parsed.
TEST_F(TranslatorApiTest, FailuresAreLoggedByEndpointAndCategoryWithoutTokenOrBody) {
    LogCapture log;
    pointAt(QStringLiteral("https://127.0.0.1:%1").arg(LoopbackServer::closedPort()));
    for (const auto &op : operations()) {
        SCOPED_TRACE(op.name);
        // Emptied for each row so that the count belongs to one operation.
        LogCapture::lines.clear();
        runTask(op.run());
        // Guards front() below and rules out both a silent failure and a double report.
        ASSERT_EQ(LogCapture::lines.size(), 1u) << "a failure leaves exactly one trace";
        const QString line = LogCapture::lines.front();
        // The start and the end of the line are fixed and the middle is left open, so the endpoint
        // can vary by row.
        EXPECT_TRUE(line.startsWith("side server /v1/")) << line.toStdString();
        EXPECT_TRUE(line.endsWith(" failed: socket")) << line.toStdString();
        EXPECT_FALSE(line.contains("tok-1")) << line.toStdString();
    }

    // A reply that does not read as JSON: logged as a format failure, its text kept out.
    pointAt(server.baseUrl());
    // An unclosed brace, sent with status 200 and a JSON content type, so parsing is the one thing
    // that can fail. The words inside make a leak into the log easy to find.
    const QByteArray garbled = "{secret-body";
    for (const auto &op : operations()) {
        SCOPED_TRACE(op.name);
        server.on(op.method, op.path, ScriptedReply::text(200, garbled, "application/json"));
        LogCapture::lines.clear();
        runTask(op.run());
        // Passes with no lines at all: an operation that looks at the status alone may succeed
        // here and has nothing to log.
        for (const QString &line : LogCapture::lines) {
            EXPECT_TRUE(line.endsWith(" failed: format")) << line.toStdString();
            EXPECT_FALSE(line.contains("secret-body") || line.contains("tok-1"));
        }
        // Those that read the reply's content (not only its status) cannot miss it.
        if (op.okResult != "true" && op.okResult != "none") {
            // Applies to announcements, adminSsoCode, gcallToken and gcallStatus, whose results
            // come out of the body. Rows expecting "true" or "none" have just the looser check
            // above.
            EXPECT_EQ(LogCapture::lines.size(), 1u);
        }
    }
}

// Group calls hand back the reply object with the HTTP status added as its last key, so the caller
// can tell answers apart without a separate error value.
TEST_F(TranslatorApiTest, GroupCallRepliesCarryTheirStatus) {
    struct Case {
        ScriptedReply reply;
        std::string result;
    };
    // An empty 204 still gives an object, and a 409 keeps its callId beside the status. A 200
    // whose text is not JSON is reported as 0, not 200, because its content could not be read.
    const Case cases[] = {
        {ScriptedReply::text(204, ""), R"({"_status":204})"},
        {ScriptedReply::json(409, {{"callId", "c"}}), R"({"callId":"c","_status":409})"},
        {ScriptedReply::text(200, "not json"), R"({"_status":0})"},
    };
    for (const auto &c : cases) {
        server.on("POST", "/v1/gcall/end", c.reply);
        EXPECT_EQ(runTask(TranslatorApi::gcallEnd("t", "g", "c")).dump(), c.result);
    }
    pointAt(QStringLiteral("https://127.0.0.1:%1").arg(LoopbackServer::closedPort()));
    // A refused connection gives the same object as an unreadable reply, so a status of 0 covers
    // both.
    EXPECT_EQ(runTask(TranslatorApi::gcallStart("t", "g", "G", {"u1"}, "audio", "N")).dump(),
              R"({"_status":0})");
}

// These calls return the text to show the user, or nothing when they succeeded.
TEST_F(TranslatorApiTest, UserMessageTextsFollowTheStatus) {
    struct Case {
        const char *path;
        ScriptedReply reply;
        std::function<kit::Task<std::optional<QString>>()> run;
        // Empty means success, as in the 200 case of deleteAccount.
        std::optional<QString> text;
    };
    const auto change = [] { return TranslatorApi::changePassword("t", "a", "b"); };
    const auto del = [] { return TranslatorApi::deleteAccount("t", "pw"); };
    // The last argument stays empty here, while the table row above passes 4, so the call is made
    // both with and without it.
    const auto access = [] { return TranslatorApi::requestAccess("e", "en", "n", "", "o", {}); };
    // A 429 has a text of its own per endpoint. A string in detail is shown as it stands for a
    // 400, but a missing or non-string one (the number 5) falls back to a text with the status.
    // For a 401 the detail chooses between wrong password and lost session, and a 500 hides it.
    // HTML instead of JSON reads as a network problem, even though the server answered.
    const Case cases[] = {
        {"/v1/me/change-password", ScriptedReply::json(429, {}), change, "操作太频繁，请稍后再试"},
        {"/v1/me/change-password", ScriptedReply::json(400, {{"detail", "too short"}}), change,
         "too short"},
        {"/v1/me/change-password", ScriptedReply::json(400, kit::Value::object()), change,
         "修改失败（400）"},
        {"/v1/me/change-password", ScriptedReply::text(400, "<html>"), change,
         "网络不通，请稍后再试"},
        {"/v1/account/delete", ScriptedReply::json(401, {{"detail", "incorrect password"}}), del,
         "当前密码不对"},
        {"/v1/account/delete", ScriptedReply::json(401, {{"detail", "disabled"}}), del,
         "登录状态已失效（账号可能被停用或密码已重置），请重新登录；仍有问题请联系管理员。"},
        {"/v1/account/delete", ScriptedReply::json(500, {{"detail", "x"}}), del,
         "服务器暂时无法完成注销，请稍后再点一次「删除账号」"},
        {"/v1/account/delete", ScriptedReply::json(200, {}), del, std::nullopt},
        {"/v1/access-request", ScriptedReply::json(429, {}), access, "提交太频繁，请稍后再试"},
        {"/v1/access-request", ScriptedReply::json(422, {{"detail", 5}}), access,
         "提交失败（422）"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Replaces the script left by the previous case, as several cases share one path.
        server.on("POST", c.path, c.reply);
        EXPECT_EQ(runTask(c.run()), c.text);
    }
    pointAt(QStringLiteral("https://127.0.0.1:%1").arg(LoopbackServer::closedPort()));
    // A refused connection gives the text that the HTML reply gave for changePassword.
    EXPECT_EQ(runTask(del()), std::optional<QString>("网络不通，请稍后再试"));
}

// fetchEx first asks for stored translations with a GET, and posts a translation request when none
// fits and the caller permits it. The cases count the posts as well as checking the result.
TEST_F(TranslatorApiTest, FetchExUsesTheStoredTranslationAndAsksOnlyWhenAllowed) {
    // Each of the three marks would change the URL if sent raw: the slash splits the path, the
    // question mark starts the query and the hash cuts off the rest.
    const QString msgId = "a/b?c#d";
    // The expected path is in its encoded form: / becomes %2F, ? becomes %3F and # becomes %23.
    const QString path = "/v1/messages/a%2Fb%3Fc%23d/translations";
    struct Case {
        const char *why;
        ScriptedReply stored;
        // Empty when the case expects no translation request.
        std::optional<ScriptedReply> made;
        bool cachedOnly;
        std::optional<QString> text;
        // Tells "cannot be translated" from "failed this time"; text is empty in both.
        bool unavailable;
        std::size_t posts;
    };
    // A stored "th" ends the call without a post. With just "en" stored, cachedOnly decides, and
    // here it forbids the post. A 403 or 404 to the post sets unavailable, a 500 does not. A
    // translations value that is an array ends the call at once, although posting was allowed.
    const Case cases[] = {
        {"stored", ScriptedReply::json(200, {{"translations", {{"th", "สวัสดี"}}}}), std::nullopt,
         false, "สวัสดี", false, 0},
        {"cached only, nothing stored", ScriptedReply::json(200, {{"translations", {{"en", "x"}}}}),
         std::nullopt, true, std::nullopt, false, 0},
        {"translated on request", ScriptedReply::json(404, {}),
         ScriptedReply::json(200, {{"translations", {{"th", "แปล"}}}}), false, "แปล", false, 1},
        {"403 cannot be translated", ScriptedReply::json(404, {}), ScriptedReply::json(403, {}),
         false, std::nullopt, true, 1},
        {"404 cannot be translated",
         ScriptedReply::json(200, {{"translations", kit::Value::object()}}),
         ScriptedReply::json(404, {}), false, std::nullopt, true, 1},
        {"other failure", ScriptedReply::json(404, {}), ScriptedReply::json(500, {}), false,
         std::nullopt, false, 1},
        {"translations not an object stops at once",
         ScriptedReply::json(200, {{"translations", {1}}}), ScriptedReply::json(200, {}), false,
         std::nullopt, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        server.clearRequests();
        server.on("GET", path, c.stored);
        // Scripted in every case, which also overwrites the reply of the case before. An
        // unexpected post gets a 500 and is then caught by the count.
        server.on("POST", "/v1/translate", c.made.value_or(ScriptedReply::json(500, {})));
        const Translation t =
            runTask(TranslatorApi::fetchEx("tok", "th", msgId, "hello", c.cachedOnly));
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.unavailable, c.unavailable);
        // requestsTo matches the encoded path, so an id that had been split or cut would give zero
        // here.
        ASSERT_EQ(server.requestsTo(path).size(), 1u) << "the id stays one path segment";
        const auto posts = server.requestsTo("/v1/translate");
        ASSERT_EQ(posts.size(), c.posts);
        if (!posts.empty()) {
            // The body carries the id unescaped, since the encoding belongs to the URL alone.
            EXPECT_EQ(posts[0].json().dump(),
                      R"({"serverMsgId":"a/b?c#d","text":"hello","targets":["th"]})");
        }
    }
    // With nothing stored, fetchEx would go on to post here, so the empty list below shows where
    // fetch differs.
    server.on("GET", path, ScriptedReply::json(404, {}));
    server.clearRequests();
    EXPECT_EQ(runTask(TranslatorApi::fetch("tok", "th", msgId, "hello")), std::nullopt);
    EXPECT_TRUE(server.requestsTo("/v1/translate").empty()) << "fetch never asks to translate";
}

// A dot segment is resolved away on the way, even percent-encoded: "/v1/messages/../translations"
// reached the server as "/v1/translations". Such ids are never asked for; others stay one segment.
TEST_F(TranslatorApiTest, DotIdsNeverReachAnotherPath) {
    // The paths that a resolved dot segment could reach answer with a usable translation, so an id
    // that slipped through would show up as "ok" and not hide behind a 404.
    const ScriptedReply stored = ScriptedReply::json(200, {{"translations", {{"th", "ok"}}}});
    for (const QString path :
         {"/v1/translations", "/v1/messages/translations", "/v1/messages/.../translations"})
        server.on("GET", path, stored);
    // A different text from the stored one, so a result would reveal which of the two requests
    // produced it.
    server.on("POST", "/v1/translate", ScriptedReply::json(200, {{"translations", {{"th", "x"}}}}));
    for (const QString id : {".", ".."}) {
        SCOPED_TRACE(id.toStdString());
        server.clearRequests();
        const Translation t = runTask(TranslatorApi::fetchEx("tok", "th", id, "hello", false));
        EXPECT_EQ(t.text, std::nullopt);
        // Neither the GET nor the translation request goes out, even though cachedOnly is false.
        EXPECT_TRUE(server.requests().empty());
    }
    server.clearRequests();
    // Three dots are an ordinary segment under the URL rules, so this id must still be looked up;
    // it guards against a check that rejects every id made of dots.
    EXPECT_EQ(runTask(TranslatorApi::fetch("tok", "th", "...", "hello")),
              std::optional<QString>("ok"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/v1/messages/.../translations");
}

// Feeds the readers incomplete and oddly typed replies to pin down which fields are lenient and
// which make the whole reply fail.
TEST_F(TranslatorApiTest, DirectoryPortalsRemarksAndOrganisationsAreRead) {
    // The first user has an empty nickname and the reply has no units key at all.
    server.on(
        "GET", "/v1/directory",
        ScriptedReply::json(200, {{"users",
                                   {{{"userID", "u1"}, {"nickname", ""}, {"unitIds", {3}}},
                                    {{"userID", "u2"}, {"nickname", "Bo"}, {"title", "CTO"}}}}}));
    const auto d = runTask(TranslatorApi::directoryFull("t"));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->members.size(), 2u);
    // An empty nickname is replaced by the user ID, so a member has something to display.
    EXPECT_EQ(d->members[0].nickname, "u1");
    EXPECT_EQ(d->members[0].unitIds, std::vector<std::int64_t>{3});
    EXPECT_EQ(d->members[1].title, "CTO");
    // A missing units list reads as empty and does not fail the directory.
    EXPECT_TRUE(d->units.empty());

    server.on(
        "GET", "/v1/directory",
        ScriptedReply::json(200, {{"users", {{{"userID", 5}}}}, {"units", kit::Value::array()}}));
    EXPECT_FALSE(runTask(TranslatorApi::directoryFull("t"))) << "a numeric userID fails it all";
    server.on("GET", "/v1/directory",
              ScriptedReply::json(200, {{"users", kit::Value::array()},
                                        {"units",
                                         {{{"id", 1}, {"parentId", nullptr}, {"name", "HQ"}},
                                          {{"id", 2}, {"parentId", 1}, {"name", "IT"}}}}}));
    const auto units = runTask(TranslatorApi::directoryFull("t"));
    ASSERT_TRUE(units);
    ASSERT_EQ(units->units.size(), 2u);
    // A null parentId marks a unit at the top of the tree and becomes an empty optional.
    EXPECT_FALSE(units->units[0].parentId);
    EXPECT_EQ(units->units[1].parentId, std::optional<std::int64_t>(1));

    server.on("GET", "/v1/portals",
              ScriptedReply::json(200, {{"portals",
                                         {{{"id", 1}, {"title", "A"}, {"url", "u"}, {"logo", ""}},
                                          {{"id", "b"}, {"logo", "/l.png"}}}}}));
    const auto portals = runTask(TranslatorApi::portals("t"));
    ASSERT_TRUE(portals);
    ASSERT_EQ(portals->size(), 2u);
    // The number 1 is turned into text, so both portals have string IDs whichever type the server
    // sent.
    EXPECT_EQ((*portals)[0].at("id"), "1");
    // An empty logo stays empty; prefixing it would turn "no logo" into the address of the server
    // itself.
    EXPECT_EQ((*portals)[0].at("logo"), "");
    // A missing field reads as the four letters "null", not as an empty string.
    EXPECT_EQ((*portals)[1].at("title"), "null");
    // A logo path that begins with a slash is completed with the API base URL.
    EXPECT_EQ((*portals)[1].at("logo"), server.baseUrl() + "/l.png");

    server.on("GET", "/v1/remarks",
              ScriptedReply::json(200, {{"remarks", {{"u1", "Boss"}, {"u2", 7}}}}));
    const auto remarks = runTask(TranslatorApi::remarksGet("t"));
    ASSERT_TRUE(remarks);
    // A remark that is a number is kept as its text and does not fail the list.
    EXPECT_EQ(remarks->at("u2"), "7");

    // isAdmin is sent as a string on purpose, beside a real boolean.
    server.on("GET", "/v1/me/status",
              ScriptedReply::json(200, {{"isAdmin", "true"}, {"mustChangePassword", true}}));
    const auto st = runTask(TranslatorApi::myStatus("t"));
    ASSERT_TRUE(st);
    EXPECT_FALSE(st->isAdmin) << "only the boolean true counts";
    EXPECT_TRUE(st->mustChange);

    server.on("POST", "/v1/call/token", ScriptedReply::json(200, {{"token", "jwt"}}));
    const auto call = runTask(TranslatorApi::callToken("t", "r", "n"));
    ASSERT_TRUE(call);
    // The reply has no url, yet the call succeeds with the text "null"; a caller cannot detect the
    // gap by testing for empty.
    EXPECT_EQ(call->url, "null");

    server.on("GET", "/v1/access-request/orgs",
              ScriptedReply::json(200, {{"orgs", {{{"id", 3.0}, {"name", "กรม"}}}}}));
    const auto orgs = runTask(TranslatorApi::accessOrgs("ก"));
    ASSERT_EQ(orgs.size(), 1u);
    // The server sent 3.0, which is accepted as the whole number 3.
    EXPECT_EQ(orgs[0].id, 3);
    EXPECT_EQ(orgs[0].name, "กรม");
    // back() takes the latest request, and decoding it shows that the Thai letter survived the
    // query encoding.
    EXPECT_EQ(server.requestsTo("/v1/access-request/orgs")
                  .back()
                  .query.queryItemValue("q", QUrl::FullyDecoded),
              "ก");
}

// Pins a limit that is shorter than the 30 seconds allowed in the general time-out check.
TEST_F(TranslatorApiTest, OrganisationsGiveUpAfterEightSeconds) {
    FakeClock clock;
    ScriptedReply never;
    never.neverAnswer = true;
    server.on("GET", "/v1/access-request/orgs", never);
    kit::SharedFuture<std::vector<OrgChoice>> pending(TranslatorApi::accessOrgs("x"));
    // The request must have arrived before the clock moves, so that its limit is already running.
    ASSERT_TRUE(testing_support::runLoopUntil([&] { return !server.requests().empty(); }));
    // One millisecond short of the limit the call is still waiting; the next advance reaches 8,000
    // exactly.
    clock.advance(7'999);
    EXPECT_FALSE(pending.isCompleted());
    clock.advance(1);
    ASSERT_TRUE(pending.isCompleted());
    // A time-out gives an empty list, so the caller cannot tell it from a search with no match.
    EXPECT_TRUE(runTask(pending.get()).empty());
}

} // namespace
