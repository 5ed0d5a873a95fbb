/*
 * Checks a log of sign-in and connection events and a probe that tests the way to the configured
 * servers step by step. Recorded events are in memory at once and reach the log file only when
 * queued work runs, so tests flush the fake clock before reading the file, and a new log object
 * stands for a restart. The probe runs against a loopback server, with endpoints and host names
 * set beforehand; both settings are shared by the whole process and are put back after each probe
 * test. Time comes from a fake clock where exact durations matter, while network traffic still
 * needs the real event loop.
 */
#include "app/config.h"
#include "app/session/auth_diag.h"
#include "app/session/connection_probe.h"
#include "platform/http_client.h"
#include "platform/net_probe.h"
#include "testing/fake_clock.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <QFile>
#include <QSysInfo>
#include <gtest/gtest.h>

using namespace sarn;
using testing_support::FakeClock;
using testing_support::LoopbackServer;
using testing_support::runTask;
using testing_support::ScriptedReply;

namespace {

// 2025-12-06T05:46:40.000Z
constexpr std::int64_t kStart = 1'765'000'000'000LL;

// The log file has one fixed path, so it is removed both before and after a test; otherwise events
// of one test would be loaded or counted in the next.
class AuthDiagTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(AuthDiag::filePath()); }
    void TearDown() override { QFile::remove(AuthDiag::filePath()); }

    static QList<QByteArray> fileLines() {
        QFile f(AuthDiag::filePath());
        // A missing file reads as no lines, which lets a test check that nothing has been written
        // yet.
        if (!f.open(QIODevice::ReadOnly)) return {};
        QList<QByteArray> lines = f.readAll().split('\n');
        // The newline that ends the last event leaves an empty piece after the split: "a\nb\n"
        // gives three pieces, of which two are lines.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    static void writeFile(const QByteArray &data) {
        QFile f(AuthDiag::filePath());
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }

    FakeClock clock{kStart};
};

TEST_F(AuthDiagTest, EventsTakeTheirCategoryAndCodeFromTheErrorAndWriteExactLines) {
    AuthDiag diag;
    // The platform error's text "1506" becomes both the number 1506 and the category token_kicked.
    // The timeout below yields a category but no number.
    diag.record(
        "login.sdk", "fail",
        {.error = std::make_exception_ptr(kit::PlatformException("1506", "kicked")), .ms = 42});
    EXPECT_TRUE(fileLines().isEmpty()) << "recording does not wait for the disk";
    clock.advance(1'500);
    diag.record("restore", "dead", {.error = std::make_exception_ptr(kit::TimeoutError())});
    // With no error given, the category is taken as it stands, spaces included.
    diag.record("probe.dns:api", "ok",
                {.category = QStringLiteral("A=1(1.2.3.4) AAAA=0"), .ms = 3});
    diag.record("logout", "ok");

    ASSERT_EQ(diag.events().size(), 4u);
    // Parts an event lacks are left out rather than shown empty. Seconds are cut, not rounded:
    // 40.000 plus 1.5 seconds shows as 41.
    const QString lines[] = {
        "2025-12-06T05:46:40Z login.sdk fail token_kicked code=1506 42ms",
        "2025-12-06T05:46:41Z restore dead timeout",
        "2025-12-06T05:46:41Z probe.dns:api ok A=1(1.2.3.4) AAAA=0 3ms",
        "2025-12-06T05:46:41Z logout ok",
    };
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(diag.events()[i].line(), lines[i]);

    FakeClock::flush();
    const auto written = fileLines();
    ASSERT_EQ(written.size(), 4);
    // The file keeps milliseconds, and a field without a value has no key at all, as the logout
    // line below shows.
    EXPECT_EQ(written[0], R"({"t":"2025-12-06T05:46:40.000Z","p":"login.sdk","r":"fail",)"
                          R"("c":"token_kicked","n":1506,"ms":42})");
    EXPECT_EQ(written[3], R"({"t":"2025-12-06T05:46:41.500Z","p":"logout","r":"ok"})");
}

TEST_F(AuthDiagTest, KeepsTheNewest120AndCutsTheFileBackPastItsLimit) {
    AuthDiag diag;
    // Long categories make the file pass its limit while the list is full.
    const QString padding(400, QChar('x'));
    // A line here takes 470 to 472 bytes, so 121 of them make about 57,000 bytes, past the limit
    // of 49152. Event 1 falls out of the list, which leaves 2 to 121.
    for (int i = 1; i <= 121; ++i)
        diag.record("conn", "failed", {.category = padding, .code = i});
    ASSERT_EQ(diag.events().size(), AuthDiag::kLimit);
    EXPECT_EQ(diag.events().front().n, std::optional<std::int64_t>(2));
    EXPECT_EQ(diag.events().back().n, std::optional<std::int64_t>(121));

    FakeClock::flush();
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 120) << "rewritten to exactly the kept events";
    EXPECT_EQ(AuthEvent::fromJson(kit::Value::parse(lines.front().toStdString()))->n,
              std::optional<std::int64_t>(2));
    EXPECT_EQ(AuthEvent::fromJson(kit::Value::parse(lines.back().toStdString()))->n,
              std::optional<std::int64_t>(121));
}

// The cut-back replaces the file in one step; truncating and writing it in place could leave a
// cut log, and a reader of the old file saw it change under it.
TEST_F(AuthDiagTest, CuttingTheFileBackReplacesItWholeInsteadOfRewritingItInPlace) {
    AuthDiag diag;
    const QString padding(400, QChar('x'));
    // These 119 lines are already about 56,000 bytes, but the list still holds all of them, so the
    // file has 119 lines whether or not it was rewritten.
    for (int i = 1; i <= 119; ++i)
        diag.record("conn", "failed", {.category = padding, .code = i});
    FakeClock::flush();
    ASSERT_EQ(fileLines().size(), 119);

    // Opened before the cut-back and read only after it. A rewrite in place would show event 2
    // first through this handle; a replaced file leaves the old content, starting with event 1,
    // readable.
    QFile before(AuthDiag::filePath());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    for (int i = 120; i <= 121; ++i)
        diag.record("conn", "failed", {.category = padding, .code = i});
    FakeClock::flush();

    // The old file, as its reader holds it, is whole: its first event is still the first.
    const QByteArray first = before.readLine().trimmed();
    EXPECT_EQ(AuthEvent::fromJson(kit::Value::parse(first.toStdString()))->n,
              std::optional<std::int64_t>(1));
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 120);
    EXPECT_EQ(AuthEvent::fromJson(kit::Value::parse(lines.front().toStdString()))->n,
              std::optional<std::int64_t>(2));
}

TEST_F(AuthDiagTest, SmallFilesAreOnlyAppendedTo) {
    AuthDiag diag;
    // A line takes about 60 bytes, so 125 of them come to some 7,500. The file may therefore hold
    // more events than the 120 kept in memory.
    for (int i = 1; i <= 125; ++i)
        diag.record("conn", "ok", {.code = i});
    FakeClock::flush();
    EXPECT_EQ(fileLines().size(), 125) << "under 49152 bytes nothing is rewritten";
}

TEST_F(AuthDiagTest, LoadAfterARestartPutsTheFileInFrontAndSkipsBadLines) {
    // Three of the six lines are good: the first, the one with 1506.0 and the one with an offset.
    // The others fail as text that is not JSON, a time that cannot be read and a category that is
    // a number.
    writeFile(R"({"t":"2025-01-02T03:04:05.123456Z","p":"login.chat","r":"ok","ms":12.9})"
              "\n"
              "not json\n"
              R"({"t":"yesterday","p":"x","r":"y"})"
              "\n"
              R"({"t":"2025-01-02T03:04:06Z","p":"conn","r":"failed","n":1506.0})"
              "\n"
              R"({"t":"2025-01-02T03:04:07+02:00","p":"lost","r":"verdict","c":"kicked"})"
              "\n"
              R"({"t":"2025-01-02T03:04:08Z","p":"x","r":"y","c":5})"
              "\n");
    AuthDiag restarted;
    restarted.record("logout", "ok"); // recorded before the load finished
    // Writes the new event to the file before the load, so the load meets its own event there and
    // must not list it twice.
    FakeClock::flush();
    runTask(restarted.load());
    runTask(restarted.load()); // only once

    const auto &events = restarted.events();
    ASSERT_EQ(events.size(), 4u) << "3 good lines and the new event, no duplicate of it";
    // Fractions of a millisecond are cut, 12.9 to 12. The time keeps its six decimals in isoTime,
    // while line() shows whole seconds.
    EXPECT_EQ(events[0].line(), "2025-01-02T03:04:05Z login.chat ok 12ms");
    EXPECT_EQ(events[0].isoTime(), "2025-01-02T03:04:05.123456Z");
    EXPECT_EQ(events[1].n, std::optional<std::int64_t>(1506));
    // The offset is taken out for display: 03:04:07 at +02:00 is 01:04:07 in UTC.
    EXPECT_EQ(events[2].line(), "2025-01-02T01:04:07Z lost verdict kicked");
    EXPECT_EQ(events[3].p, "logout");
}

// A damaged file: one line nests deeper than any event. Writing its fields as text used to
// recurse once per level and overflow the stack at start-up.
TEST_F(AuthDiagTest, ALineNestedDeeperThanTheReadingLimitIsSkippedLikeAnyBrokenLine) {
    const int depth = 100'000;
    // The brackets are balanced, so only the depth makes the value unreadable, not its syntax.
    const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
    QByteArray file;
    file += R"({"t":"2025-01-02T03:04:05Z","p":"a","r":"ok"})"
            "\n";
    // The deep value stands once in the time and, in the next line, once in the result, so neither
    // field may be handled before the depth is checked. The good lines a and d around them show
    // that reading goes on.
    file += R"({"t":)" + deep +
            R"(,"p":"b","r":"ok"})"
            "\n";
    file += R"({"t":"2025-01-02T03:04:06Z","p":"c","r":)" + deep + "}\n";
    file += R"({"t":"2025-01-02T03:04:07Z","p":"d","r":"ok"})"
            "\n";
    writeFile(file);
    AuthDiag restarted;
    runTask(restarted.load());
    const auto &events = restarted.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].p, "a");
    EXPECT_EQ(events[1].p, "d");
}

TEST_F(AuthDiagTest, RunRecordsTheOutcomeAndPassesTheErrorOn) {
    AuthDiag diag;
    // The task waits on the fake clock, so the measured time is exactly what the test advances.
    const auto slowOk = []() -> kit::Task<int> {
        co_await kit::Clock::I().delay(250);
        co_return 7;
    };
    // The task has to be started, and be waiting in its delay, before the clock moves; the advance
    // of 250 then both ends the delay and becomes the recorded duration.
    kit::SharedFuture<int> ok(diag.run<int>("login.chat", slowOk()));
    clock.advance(250);
    EXPECT_EQ(runTask(ok.get()), 7);

    const auto failing = []() -> kit::Task<int> {
        co_await kit::Clock::I().delay(40);
        throw platform::SocketException("Connection refused");
    };
    kit::SharedFuture<int> bad(diag.run<int>("register.chat", failing()));
    clock.advance(40);
    // The caller still gets the original exception type; recording the failure must not swallow or
    // replace it.
    EXPECT_THROW(runTask(bad.get()), platform::SocketException);

    ASSERT_EQ(diag.events().size(), 2u);
    EXPECT_EQ(diag.events()[0].line(), "2025-12-06T05:46:40Z login.chat ok 250ms");
    // The clock stands 290 ms after the start by now, still within second 40, so both events show
    // the same time.
    EXPECT_EQ(diag.events()[1].line(), "2025-12-06T05:46:40Z register.chat fail socket 40ms");
}

TEST_F(AuthDiagTest, ReportListsTheKeptEvents) {
    AuthDiag diag;
    diag.record("logout", "ok");
    const QString report = diag.report("1.2.3");
    const QStringList lines = report.split('\n');
    // Three heading lines, one event and the empty piece after the final newline make five.
    ASSERT_EQ(lines.size(), 5) << report.toStdString();
    EXPECT_EQ(lines[0], "Sarn Me 连接诊断");
    // Built from the running system, since its name and version differ between machines; only the
    // first word of the version is used.
    EXPECT_EQ(lines[1], "app 1.2.3 · " + QSysInfo::productType() + " " +
                            QSysInfo::productVersion().split(' ').value(0));
    EXPECT_EQ(lines[2], "生成于 2025-12-06T05:46:40Z");
    EXPECT_EQ(lines[3], "2025-12-06T05:46:40Z logout ok");
    EXPECT_EQ(lines[4], "");
}

// --- Connection probe ---------------------------------------------------------------------

// The four servers under names of their own, as a build names them, all served by one loopback
// server on one port. The names "<label>.<base domain>" exist too, but nothing is there: the
// probe must reach the servers the build talks to.
Config::Endpoints namedEndpoints(const QString &scheme, quint16 port) {
    const QString at = QStringLiteral(".sarn.test:%1").arg(port);
    Config::Endpoints e = Config::builtIn();
    e.baseDomain = "sarn.test";
    e.imApi = scheme + "://im-api" + at;
    e.imWs = (scheme == "https" ? "wss" : "ws") + QStringLiteral("://im-ws") + at + "/ws";
    e.chatApi = scheme + "://account" + at;
    e.translatorApi = scheme + "://side" + at;
    return e;
}

// The server is a member, so it is already listening when SetUp puts its port into the endpoints.
// The test certificate authority is trusted once for the whole suite.
class ConnectionProbeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoopbackServer::trustTestCa(); }
    void SetUp() override {
        Config::setEndpointsForTest(namedEndpoints("https", server.port()));
        // An empty address list makes the lookup fail. The last four names are the wrong ones a
        // probe would reach if it built names from the base domain, so such a probe shows up as
        // dns failures.
        platform::NetProbe::setHostsForTest({
            {"im-api.sarn.test",
             {QHostAddress("127.0.0.1"), QHostAddress("127.0.0.2"), QHostAddress("::1")}},
            {"im-ws.sarn.test", {QHostAddress("127.0.0.1")}},
            {"account.sarn.test", {QHostAddress("::1")}},
            {"side.sarn.test", {}},
            {"api.sarn.test", {}},
            {"ws.sarn.test", {}},
            {"chat.sarn.test", {}},
            {"tr.sarn.test", {}},
        });
    }
    void TearDown() override {
        // Endpoints and host table are static state that outlives the fixture, so they are cleared
        // for the tests that follow.
        platform::NetProbe::setHostsForTest({});
        Config::resetForTest();
    }

    LoopbackServer server{LoopbackServer::Tls::trusted};
};

TEST_F(ConnectionProbeTest, RunsEveryStepInOrderOnTheServersOfTheBuild) {
    // The error code 1001 still counts as "ok" for the step: an answer in the expected form shows
    // the server was reached.
    server.on("POST", "/user/get_users_info", ScriptedReply::json(200, {{"errCode", 1001}}));
    ScriptedReply upgrade;
    upgrade.status = 101;
    upgrade.headers = {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}};
    server.on("GET", "/ws", upgrade);

    ConnectionProbe probe(2'000);
    std::vector<ProbeStep> seen;
    // The callback gets the steps as they finish and the result holds them all, so the two lists
    // must agree in order and length.
    const auto steps = runTask(probe.run([&](const ProbeStep &s) { seen.push_back(s); }));

    struct Expected {
        const char *name;
        const char *result;
        const char *detail; // nullptr: none
    };
    // Four lookups, four connections and four requests, in this order. A failure does not stop the
    // later steps, and a later step to the same server reports the same cause: the server without
    // addresses gives dns for dns:tr, tls:tr and healthz. Only the first IPv4 address is shown, so
    // A=2 comes with one address and A=0 with none.
    const Expected expected[] = {
        {"dns:api", "ok", "A=2(127.0.0.1) AAAA=1"},
        {"dns:ws", "ok", "A=1(127.0.0.1) AAAA=0"},
        {"dns:chat", "ok", "A=0 AAAA=1"},
        {"dns:tr", "fail", "dns"},
        {"tls:api", "ok", nullptr},
        {"tls:ws", "ok", nullptr},
        {"tls:chat", "fail", "socket"}, // nothing listens on ::1
        {"tls:tr", "fail", "dns"},
        {"healthz", "fail", "dns"},
        {"api-json", "ok", "http=200 json errCode=1001"},
        {"chat-json", "fail", "socket"},
        {"ws-upgrade", "ok", "http=101 empty"},
    };
    ASSERT_EQ(steps.size(), std::size(expected));
    ASSERT_EQ(seen.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(steps[i].name, expected[i].name);
        EXPECT_EQ(seen[i].name, steps[i].name);
        EXPECT_EQ(steps[i].result, expected[i].result);
        if (expected[i].detail) {
            // A socket failure may carry the system's code in parentheses.
            ASSERT_TRUE(steps[i].detail);
            EXPECT_TRUE(steps[i].detail->startsWith(expected[i].detail))
                << steps[i].detail->toStdString();
        } else {
            EXPECT_FALSE(steps[i].detail);
        }
        // Failed steps carry a duration too.
        EXPECT_TRUE(steps[i].ms);
    }

    const auto ws = server.requestsTo("/ws");
    ASSERT_EQ(ws.size(), 1u);
    EXPECT_EQ(ws[0].header("Sec-WebSocket-Version"), std::optional<QByteArray>("13"));
    const auto key = ws[0].header("Sec-WebSocket-Key");
    ASSERT_TRUE(key);
    // The WebSocket handshake asks for a key of 16 random bytes in base64, so the decoded length
    // is checked, not the text.
    EXPECT_EQ(QByteArray::fromBase64(*key).size(), 16);
    const auto api = server.requestsTo("/user/get_users_info");
    ASSERT_EQ(api.size(), 1u);
    EXPECT_EQ(api[0].body, "{}");
}

// A local-stack build talks to its loopback server over plain HTTP: the probe looks up and
// reaches that server, and its "tls:" steps make plain connections.
TEST_F(ConnectionProbeTest, ALocalStackBuildIsProbedAtItsLoopbackServer) {
    LoopbackServer local;
    ScriptedReply upgrade;
    upgrade.status = 101;
    upgrade.headers = {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}};
    local.on("GET", "/ws", upgrade);
    local.on("GET", "/healthz", ScriptedReply::text(200, "ok"));
    local.on("POST", "/user/get_users_info", ScriptedReply::json(200, {{"errCode", 0}}));
    // The padding makes the answer longer than 400 characters. The cut text no longer parses, so
    // its errCode is not reported although the server sent one.
    local.on("POST", "/account/login",
             ScriptedReply::json(200, {{"errCode", 0}, {"pad", std::string(450, 'x')}}));
    Config::Endpoints e = Config::builtIn();
    e.baseDomain = "sarn.test";
    // Replaces the named endpoints from SetUp. All four now point at one address written as
    // numbers, which needs no entry in the host table and looks up as itself.
    e.imApi = e.chatApi = e.translatorApi = local.baseUrl();
    e.imWs = local.baseUrl().replace("http:", "ws:") + "/ws";
    Config::setEndpointsForTest(e);

    const auto steps = runTask(ConnectionProbe(2'000).run());
    std::vector<std::string> lines;
    for (const auto &step : steps)
        lines.push_back(step.line().section(' ', 0, -2).toStdString()); // without the time
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "dns:api ok A=1(127.0.0.1) AAAA=0",
                         "dns:ws ok A=1(127.0.0.1) AAAA=0",
                         "dns:chat ok A=1(127.0.0.1) AAAA=0",
                         "dns:tr ok A=1(127.0.0.1) AAAA=0",
                         "tls:api ok plain",
                         "tls:ws ok plain",
                         "tls:chat ok plain",
                         "tls:tr ok plain",
                         "healthz ok http=200 text",
                         "api-json ok http=200 json errCode=0",
                         "chat-json ok http=200 text", // cut at 400 characters, no longer JSON
                         "ws-upgrade ok http=101 empty",
                     }));
}

TEST_F(ConnectionProbeTest, EachFailureIsClassified) {
    LoopbackServer untrusted(LoopbackServer::Tls::selfSigned);
    struct Case {
        const char *why;
        quint16 port;
        const char *detail;
    };
    // The closed port is matched only up to the bracket, because the number after it is the
    // system's own error code.
    const Case cases[] = {
        {"self-signed certificate", untrusted.port(), "tls"},
        {"closed port", LoopbackServer::closedPort(), "socket("},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Config::setEndpointsForTest(namedEndpoints("https", c.port));
        platform::NetProbe::setHostsForTest({
            {"im-api.sarn.test", {QHostAddress("127.0.0.1")}},
            {"im-ws.sarn.test", {QHostAddress("127.0.0.1")}},
            {"account.sarn.test", {QHostAddress("127.0.0.1")}},
            {"side.sarn.test", {QHostAddress("127.0.0.1")}},
        });
        const auto steps = runTask(ConnectionProbe(2'000).run());
        ASSERT_EQ(steps.size(), 12u);
        // Steps 0 to 3 are lookups, which succeed here because the names resolve. From step 4 on a
        // connection is needed, so connections and requests alike must report the same cause.
        for (std::size_t i = 4; i < 12; ++i) {
            SCOPED_TRACE(steps[i].name.toStdString());
            EXPECT_EQ(steps[i].result, "fail");
            EXPECT_TRUE(steps[i].detail && steps[i].detail->startsWith(c.detail))
                << steps[i].line().toStdString();
        }
    }
}

TEST_F(ConnectionProbeTest, AStepThatHangsTimesOutAndTheProbeGoesOn) {
    // From here the probe's time limit runs on the fake clock, while the sockets still work in
    // real time.
    FakeClock clock;
    platform::NetProbe::setHostsForTest({
        {"im-api.sarn.test", {QHostAddress("127.0.0.1")}},
        {"im-ws.sarn.test", {QHostAddress("127.0.0.1")}},
        {"account.sarn.test", {QHostAddress("127.0.0.1")}},
        {"side.sarn.test", {QHostAddress("127.0.0.1")}},
    });
    ScriptedReply never;
    never.neverAnswer = true;
    server.on("GET", "/healthz", never);
    server.on("POST", "/user/get_users_info", ScriptedReply::json(200, {{"errCode", 0}}));
    ConnectionProbe probe(8'000);
    std::vector<ProbeStep> seen;
    kit::SharedFuture<std::vector<ProbeStep>> pending(
        probe.run([&](const ProbeStep &s) { seen.push_back(s); }));
    // Turns the real event loop until the request has arrived. Only then is the healthz step known
    // to be waiting for its answer, so that the clock may be moved.
    ASSERT_TRUE(testing_support::runLoopUntil(
        [&] { return !server.requestsTo("/healthz").empty(); }, 10'000));
    // The four lookups and four connections are done; the hanging step has not been reported.
    EXPECT_EQ(seen.size(), 8u);
    // One millisecond short of the limit of 8000 nothing may happen; the next one ends the step,
    // which fixes the limit exactly.
    clock.advance(7'999);
    EXPECT_EQ(seen.size(), 8u);
    clock.advance(1);
    // The step after the timeout needs real network traffic again, so the loop has to turn until
    // it has reported.
    ASSERT_TRUE(testing_support::runLoopUntil([&] { return seen.size() >= 10; }));
    EXPECT_EQ(seen[8].line(), "healthz fail timeout 8000ms");
    EXPECT_EQ(seen[9].detail, std::optional<QString>("http=200 json errCode=0"));
}

TEST(ConnectionProbeDetail, HttpBodiesAndErrorsAreJudged) {
    // A fractional code is cut to 1001. A code given as a string is not accepted, so that body
    // counts as plain text even though it is valid JSON.
    EXPECT_EQ(ConnectionProbe::httpDetail(200, R"({"errCode":1001.7})"),
              "http=200 json errCode=1001");
    EXPECT_EQ(ConnectionProbe::httpDetail(200, R"({"errCode":"1"})"), "http=200 text");
    EXPECT_EQ(ConnectionProbe::httpDetail(500, ""), "http=500 empty");
    // Leading blank space is skipped before the body is judged.
    EXPECT_EQ(ConnectionProbe::httpDetail(200, "\n  <!doctype html>"), "http=200 html");

    // A socket error whose system message speaks of a missing address is a lookup failure, so it
    // becomes dns with the code 7 instead of socket.
    EXPECT_EQ(
        ConnectionProbe::failureDetail(platform::SocketException("x", 7, "No address associated")),
        "dns(7)");
    EXPECT_EQ(ConnectionProbe::failureDetail(platform::HttpProtocolException("x")), "http");
    // An error without a category of its own falls back to its type name, so the report still says
    // what was thrown.
    EXPECT_EQ(ConnectionProbe::failureDetail(platform::HttpClientException("x")),
              "other:HttpClientException");
    EXPECT_EQ((ProbeStep{"tls:api", "ok", std::nullopt, std::nullopt}.line()), "tls:api ok");
}

} // namespace
