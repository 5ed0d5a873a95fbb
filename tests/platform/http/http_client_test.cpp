/*
 * Tests the HTTP client and the lower-level network probe against servers on the loopback
 * interface, so real sockets and TLS are used without an outside network. Most tests script a
 * reply, run the request task to its end and compare both the response and what the server
 * received. Time limits run on a fake clock: the test first waits in the real event loop until the
 * request or connection has arrived, and only then moves the clock. Failures are told apart by
 * exception class, since callers depend on the difference between socket, handshake, protocol,
 * client and time-out errors.
 */
#include "platform/http_client.h"
#include "platform/net_probe.h"
#include "testing/fake_clock.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <string>

using platform::HttpClient;
using platform::HttpResponse;
using testing_support::FakeClock;
using testing_support::LoopbackServer;
using testing_support::runLoopUntil;
using testing_support::runTask;
using testing_support::ScriptedReply;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    // Runs once before the first test of a suite. Without it the servers using `Tls::trusted`
    // would fail the handshake like the self-signed one. `NetProbeTest` inherits it.
    static void SetUpTestSuite() { LoopbackServer::trustTestCa(); }
};

// The caught failure of `task`, or null when it succeeded.
template <class T> std::exception_ptr failureOf(kit::Task<T> task) {
    // `runTask` rethrows what the task threw. The returned pointer keeps that exception alive past
    // the handler, so the caller can rethrow it and sort it by type.
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST_F(HttpClientTest, EachMethodSendsItsHeadersAndBodyAndGivesTheResponseWhateverItsStatus) {
    LoopbackServer server(LoopbackServer::Tls::trusted);
    struct Case {
        QByteArray method;
        QByteArray body;
        int status;
        QByteArray replyBody;
    };
    // The 404 and 500 cases have to come back as ordinary responses with their bodies: an error
    // status is an answer, not an exception.
    const Case cases[] = {
        {"GET", "", 200, "hello"},
        {"POST", R"({"a":1})", 201, R"({"ok":true})"},
        {"PUT", "replace", 404, "missing"},
        {"DELETE", "", 500, "boom"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        // One server serves all the cases, so the log is emptied to let the size check below count
        // this case's request alone.
        server.clearRequests();
        ScriptedReply reply = ScriptedReply::text(c.status, c.replyBody);
        reply.headers.emplace_back("X-Reply", "yes");
        server.on(c.method, "/things/1", reply);

        HttpClient client;
        const HttpResponse r = runTask(client.send(
            c.method, QUrl(server.baseUrl() + "/things/1?x=1"), {{"X-Test", "v1"}}, c.body));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.replyBody);
        EXPECT_EQ(r.header("x-reply"), "yes") << "header names are case-insensitive";

        ASSERT_EQ(server.requests().size(), 1u);
        const auto &got = server.requests()[0];
        EXPECT_EQ(got.method, c.method);
        // The request was sent to `/things/1?x=1`; the server's log splits it into the path and
        // the query.
        EXPECT_EQ(got.path, "/things/1");
        EXPECT_EQ(got.query.queryItemValue("x"), "1");
        EXPECT_EQ(got.header("X-Test"), std::optional<QByteArray>("v1"));
        EXPECT_EQ(got.body, c.body);
    }
}

TEST_F(HttpClientTest, TransportFailuresComeBackAsTheirOwnErrorClasses) {
    LoopbackServer untrusted(LoopbackServer::Tls::selfSigned);
    // Plain HTTP to this port fails at the TCP connect, before TLS could play a part.
    const quint16 closed = LoopbackServer::closedPort();

    // A refused connection.
    {
        HttpClient client;
        auto e = failureOf(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed))));
        ASSERT_TRUE(e);
        try {
            std::rethrow_exception(e);
        } catch (const platform::SocketException &s) {
            // Both the numeric code and the full text are pinned, the number being taken from the
            // platform's `ECONNREFUSED` instead of a literal.
            EXPECT_EQ(s.osErrorCode(), std::optional<int>(ECONNREFUSED));
            EXPECT_EQ(s.toString(), "SocketException: Connection refused (OS Error: Connection "
                                    "refused, errno = " +
                                        std::to_string(ECONNREFUSED) + ")");
        } catch (const std::exception &other) {
            ADD_FAILURE() << "not a socket error: " << kit::describe(other);
        }
    }
    // A certificate no one vouches for.
    {
        HttpClient client;
        auto e = failureOf(client.get(QUrl(untrusted.baseUrl() + "/")));
        ASSERT_TRUE(e);
        try {
            // The specific handler has to stand before the general one. An exception of another
            // class lands in the second and fails the test with its description.
            std::rethrow_exception(e);
        } catch (const platform::HandshakeException &h) {
            EXPECT_EQ(h.typeName(), "HandshakeException");
        } catch (const std::exception &other) {
            ADD_FAILURE() << "not a handshake error: " << kit::describe(other);
        }
        EXPECT_TRUE(untrusted.requests().empty()) << "nothing is sent over an untrusted channel";
    }
    // An unsupported scheme and a closed client fail on the client side.
    {
        HttpClient client;
        EXPECT_THROW(runTask(client.get(QUrl("ftp://127.0.0.1/x"))), platform::HttpClientException);
        client.close();
        // The self-signed server would give a `HandshakeException` if it were contacted, so this
        // class shows that the closed client gave up before connecting.
        EXPECT_THROW(runTask(client.get(QUrl(untrusted.baseUrl()))), platform::HttpClientException);
    }
}

TEST(LoopbackClosedPort, StaysRefusingAndCannotBeTakenByAnotherListener) {
    // A port that was only freed could be taken by a server of a test running beside this one,
    // which would then answer where a refusal is expected.
    const quint16 closed = LoopbackServer::closedPort();
    QTcpServer other;
    // The listen fails because the port is still held, although connecting to it is refused.
    EXPECT_FALSE(other.listen(QHostAddress::LocalHost, closed));
    QTcpSocket socket;
    bool refused = false;
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        refused = e == QAbstractSocket::ConnectionRefusedError;
    });
    socket.connectToHost(QHostAddress::LocalHost, closed);
    // The refusal arrives as a signal from the event loop, so the test has to keep the loop
    // running until the handler has set the flag.
    EXPECT_TRUE(runLoopUntil([&] { return refused; }));
    // Repeated calls give the same port, so tests can ask for it again instead of passing it on.
    EXPECT_EQ(LoopbackServer::closedPort(), closed);
}

TEST_F(HttpClientTest, TimeOutsRunOnTheClockGivenOrDefault) {
    struct Case {
        const char *why;
        std::optional<std::int64_t> timeoutMs;
        std::int64_t expectedMs;
    };
    // Without a value the request falls back to `kDefaultTimeoutMs`, and the resulting error must
    // carry whichever limit was in force.
    const Case cases[] = {
        {"given", 1'500, 1'500},
        {"default", std::nullopt, HttpClient::kDefaultTimeoutMs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // The clock is in place before the request is made, so the time-out is measured on it and
        // the default limit costs no real waiting.
        FakeClock clock;
        LoopbackServer server(LoopbackServer::Tls::trusted);
        ScriptedReply never;
        never.neverAnswer = true;
        server.on("GET", "/slow", never);

        HttpClient client;
        // The shared future lets the test poll for completion while the request is under way, and
        // hand out the result later.
        kit::SharedFuture<HttpResponse> pending(
            client.get(QUrl(server.baseUrl() + "/slow"), {}, c.timeoutMs));
        // The network runs in real time and the clock does not. Moving the clock before the
        // request has arrived would test a time-out during connecting instead.
        ASSERT_TRUE(runLoopUntil([&] { return server.requests().size() == 1; }));
        // For the 1,500 ms case this stops at 1,499, where the request must still be open; the
        // next single millisecond ends it.
        clock.advance(c.expectedMs - 1);
        EXPECT_FALSE(pending.isCompleted()) << "not before the limit";
        clock.advance(1);
        ASSERT_TRUE(pending.isCompleted());
        try {
            runTask(pending.get());
            ADD_FAILURE() << "no time-out";
        } catch (const kit::TimeoutError &t) {
            EXPECT_EQ(t.afterMs(), std::optional<std::int64_t>(c.expectedMs));
        }
    }
}

TEST_F(HttpClientTest, AReplyThatArrivesInTimeIsNotCutOff) {
    FakeClock clock;
    LoopbackServer server(LoopbackServer::Tls::trusted);
    ScriptedReply later = ScriptedReply::text(200, "late but fine");
    // The reply is due 100 ms before the limit of 1,000 ms.
    later.delayMs = 900;
    server.on("GET", "/later", later);

    HttpClient client;
    kit::SharedFuture<HttpResponse> pending(
        client.get(QUrl(server.baseUrl() + "/later"), {}, 1'000));
    ASSERT_TRUE(runLoopUntil([&] { return server.requests().size() == 1; }));
    // Moving the clock to 900 releases the reply at the server. Its bytes still have to cross a
    // real socket, hence the second wait before the result is read.
    clock.advance(900);
    ASSERT_TRUE(runLoopUntil([&] { return pending.isCompleted(); }));
    EXPECT_EQ(runTask(pending.get()).body, "late but fine");
}

TEST_F(HttpClientTest, DestroyingTheClientFailsItsRequestsInsteadOfLeavingThemHanging) {
    FakeClock clock;
    LoopbackServer server(LoopbackServer::Tls::trusted);
    ScriptedReply never;
    never.neverAnswer = true;
    server.on("GET", "/hang", never);

    auto client = std::make_unique<HttpClient>();
    kit::SharedFuture<HttpResponse> pending(client->get(QUrl(server.baseUrl() + "/hang")));
    ASSERT_TRUE(runLoopUntil([&] { return server.requests().size() == 1; }));
    // The request is known to be in flight at this point, so its future has to be completed by the
    // client's destruction. Otherwise whoever awaits it would wait for good.
    client.reset();
    EXPECT_THROW(runTask(pending.get()), platform::HttpClientException);
}

// The owner of a client that ends as soon as its request fails, as every service of the app does.
kit::Task<std::string> getWithOwnClient(QUrl url, std::int64_t timeoutMs) {
    // The client lives in the coroutine's own frame, so it is destroyed as the coroutine ends,
    // right after the failed await resumes it. The URL is taken by value because the frame
    // outlives the caller's temporary.
    HttpClient client;
    try {
        auto t = client.get(std::move(url), {}, timeoutMs);
        co_await std::move(t);
        co_return "answered";
    } catch (const std::exception &e) {
        // Turning the failure into text lets the tests compare its kind and details as one string.
        co_return kit::describe(e);
    }
}

TEST_F(HttpClientTest, AnOwnerThatEndsOnTheTimeOutOrTheServerGoingAwayDestroysTheClientSafely) {
    // The time-out aborts the reply, and the reply emits `finished` inside abort(). Resumed
    // there, the owner destroyed the client's network manager under abort(): valgrind reports
    // an invalid write freed in ~QNetworkAccessManager (the memcheck label runs this there).
    FakeClock clock;
    auto server = std::make_unique<LoopbackServer>(LoopbackServer::Tls::trusted);
    ScriptedReply never;
    never.neverAnswer = true;
    server->on("GET", "/hang", never);

    // Both requests hang on the same server but have different limits, so 1,000 ms on the clock
    // ends the first and leaves the second, with its 60,000 ms, open for the server's end.
    kit::SharedFuture<std::string> timedOut(
        getWithOwnClient(QUrl(server->baseUrl() + "/hang"), 1'000));
    kit::SharedFuture<std::string> cut(getWithOwnClient(QUrl(server->baseUrl() + "/hang"), 60'000));
    // Both must have arrived first; a request still connecting would take another path when the
    // clock moves or the server goes.
    ASSERT_TRUE(runLoopUntil([&] { return server->requests().size() == 2; }));
    clock.advance(1'000);
    EXPECT_EQ(runTask(timedOut.get()),
              "TimeoutException after 0:00:01.000000: HTTP request not completed");
    // Cuts the second connection while its request is unanswered.
    server.reset();
    // The manager tries once more on a fresh connection, which is refused.
    EXPECT_EQ(runTask(cut.get()),
              "SocketException: Connection refused (OS Error: Connection refused, errno = " +
                  std::to_string(ECONNREFUSED) + ")");
}

// An origin includes the port, so the two servers count as different origins despite their shared
// host.
TEST_F(HttpClientTest, RequestsWithCredentialsFollowRedirectsOnlyWithinTheirOrigin) {
    LoopbackServer home(LoopbackServer::Tls::trusted);
    LoopbackServer elsewhere(LoopbackServer::Tls::trusted); // same host, another port
    auto redirectTo = [](const QString &target) {
        ScriptedReply r = ScriptedReply::text(302, "");
        r.headers.emplace_back("Location", target.toUtf8());
        return r;
    };
    // The same request path style leads to either server, and the landing bodies differ, so the
    // body alone tells where a redirect ended.
    home.on("GET", "/away", redirectTo(elsewhere.baseUrl() + "/landing"));
    home.on("GET", "/here", redirectTo(home.baseUrl() + "/landing"));
    home.on("GET", "/landing", ScriptedReply::text(200, "home landing"));
    elsewhere.on("GET", "/landing", ScriptedReply::text(200, "other landing"));

    struct Case {
        const char *name;
        const char *path;
        platform::HttpHeaders headers;
        const char *body;                    // nullptr: the request fails
        std::optional<QByteArray> forwarded; // the credential that reached the landing
    };
    // The three cases carrying a credential to the other origin must fail. The same credential
    // within the origin is followed and arrives unchanged, and a request with a plain header may
    // cross over.
    const Case cases[] = {
        {"bearer token, another origin",
         "/away",
         {{"Authorization", "Bearer secret"}},
         nullptr,
         std::nullopt},
        {"token header, another origin", "/away", {{"token", "secret"}}, nullptr, std::nullopt},
        // The room client's region request spells the header in lower case.
        {"lower-case authorization, another origin",
         "/away",
         {{"authorization", "Bearer s"}},
         nullptr,
         std::nullopt},
        {"bearer token, same origin",
         "/here",
         {{"Authorization", "Bearer secret"}},
         "home landing",
         QByteArray("Bearer secret")},
        {"no credentials, another origin",
         "/away",
         {{"X-Plain", "1"}},
         "other landing",
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        home.clearRequests();
        elsewhere.clearRequests();
        HttpClient client;
        auto task = client.get(QUrl(home.baseUrl() + c.path), c.headers);
        if (!c.body) {
            // The redirect fails the whole request instead of being followed with the credential
            // removed, and the other server must not have been contacted at all.
            EXPECT_THROW(runTask(std::move(task)), platform::HttpClientException);
            EXPECT_TRUE(elsewhere.requests().empty());
            continue;
        }
        EXPECT_EQ(runTask(std::move(task)).body, c.body);
        // Either server may have received the landing request, so the log that has an entry is
        // used.
        const auto landed = home.requestsTo("/landing").empty() ? elsewhere.requestsTo("/landing")
                                                                : home.requestsTo("/landing");
        ASSERT_EQ(landed.size(), 1u);
        // A missing header compares equal to `nullopt`, which is what the case without credentials
        // expects.
        EXPECT_EQ(landed[0].header("Authorization"), c.forwarded);
    }
}

TEST_F(HttpClientTest, ABodyPastTheClientsLimitFailsTheRequest) {
    LoopbackServer server(LoopbackServer::Tls::trusted);
    // The limit is inclusive: 262,144 bytes pass and 262,145 fail. The body of eight times the
    // limit covers one that goes far past it.
    constexpr std::int64_t kLimit = 256 * 1024;
    server.on("GET", "/fits", ScriptedReply::text(200, QByteArray(kLimit, 'f')));
    server.on("GET", "/over", ScriptedReply::text(200, QByteArray(kLimit + 1, 'o')));
    server.on("GET", "/huge", ScriptedReply::text(200, QByteArray(8 * kLimit, 'h')));

    HttpClient client;
    client.setMaxBodyBytes(kLimit);
    EXPECT_EQ(runTask(client.get(QUrl(server.baseUrl() + "/fits"))).body.size(), kLimit);
    for (const char *path : {"/over", "/huge"}) {
        SCOPED_TRACE(path);
        // An oversized body gives an error and not a shortened response, so a caller can't mistake
        // a part for the whole.
        EXPECT_THROW(runTask(client.get(QUrl(server.baseUrl() + path))),
                     platform::HttpClientException);
    }
    // Other clients keep no limit.
    HttpClient unlimited;
    EXPECT_EQ(runTask(unlimited.get(QUrl(server.baseUrl() + "/huge"))).body.size(), 8 * kLimit);
}

TEST(HttpResponseText, DecodesByTheCharsetOfItsContentType) {
    struct Case {
        const char *why;
        QByteArray contentType;
        QByteArray body;
        QString expected;
    };
    // In UTF-8 this letter is the two bytes C3 A9. Read as Latin-1 they become two characters, so
    // a wrong choice of charset shows in the result. The last case has the single Latin-1 byte E9
    // instead.
    const QByteArray utf8 = QString::fromUtf8("é").toUtf8();
    const Case cases[] = {
        {"JSON without a charset is UTF-8", "application/json", utf8, QString::fromUtf8("é")},
        {"other text without a charset is Latin-1", "text/plain", utf8, QString::fromLatin1(utf8)},
        {"no content type at all is Latin-1", "", utf8, QString::fromLatin1(utf8)},
        {"a named charset wins", "text/plain; charset=utf-8", utf8, QString::fromUtf8("é")},
        {"quoted charset", "text/html; charset=\"UTF-8\"", utf8, QString::fromUtf8("é")},
        {"Latin-1 JSON by name", "application/json; charset=iso-8859-1", "\xe9",
         QString::fromUtf8("é")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        HttpResponse r;
        // An empty entry in the table means that the header is absent, not that it is sent with an
        // empty value.
        if (!c.contentType.isEmpty()) r.headers.emplace_back("Content-Type", c.contentType);
        r.body = c.body;
        EXPECT_EQ(r.text(), c.expected);
    }
}

// --- Probe sockets ----------------------------------------------------------------------------

class NetProbeTest : public HttpClientTest {
protected:
    // The host table is static and would otherwise carry over into later tests, so it is emptied
    // after each one.
    void TearDown() override { platform::NetProbe::setHostsForTest({}); }
};

TEST_F(NetProbeTest, LookupAnswersAddressesOrFailsAsALookupError) {
    // A name mapped to addresses resolves to all of them, while a name mapped to an empty list
    // counts as a failed lookup.
    platform::NetProbe::setHostsForTest(
        {{"api.sarn.test", {QHostAddress("127.0.0.1"), QHostAddress("::1")}},
         {"gone.sarn.test", {}}});
    const auto found = runTask(platform::NetProbe::lookup("api.sarn.test", 1000));
    EXPECT_EQ(found.size(), 2);

    try {
        runTask(platform::NetProbe::lookup("gone.sarn.test", 1000));
        ADD_FAILURE() << "resolved";
    } catch (const platform::SocketException &e) {
        // A failed lookup shares its class with a refused connection, so the message is what tells
        // the two apart.
        EXPECT_NE(e.message().find("Failed host lookup"), std::string::npos);
    }

    // The system resolver answers for an address literal.
    const auto literal = runTask(platform::NetProbe::lookup("127.0.0.1", 1000));
    ASSERT_EQ(literal.size(), 1);
    EXPECT_EQ(literal[0], QHostAddress("127.0.0.1"));
}

TEST_F(NetProbeTest, TlsHandshakeChecksTheCertificateAgainstTheName) {
    LoopbackServer trusted(LoopbackServer::Tls::trusted);
    LoopbackServer selfSigned(LoopbackServer::Tls::selfSigned);
    // Both names lead to the same address. The connection is therefore identical, and only the
    // name checked against the certificate differs.
    platform::NetProbe::setHostsForTest({{"api.sarn.test", {QHostAddress("127.0.0.1")}},
                                         {"other.example", {QHostAddress("127.0.0.1")}}});

    EXPECT_NO_THROW(
        runTask(platform::NetProbe::tlsHandshake("api.sarn.test", trusted.port(), 2000)));
    EXPECT_NO_THROW(runTask(platform::NetProbe::tlsHandshake("127.0.0.1", trusted.port(), 2000)));
    EXPECT_THROW(runTask(platform::NetProbe::tlsHandshake("other.example", trusted.port(), 2000)),
                 platform::HandshakeException)
        << "a name the certificate does not cover";
    // Here the name and address are the ones that succeeded above, so the failure comes from the
    // certificate itself.
    EXPECT_THROW(
        runTask(platform::NetProbe::tlsHandshake("api.sarn.test", selfSigned.port(), 2000)),
        platform::HandshakeException);
    // With nothing listening the connect fails before any TLS, which must show as a socket error
    // and not as a handshake error.
    EXPECT_THROW(
        runTask(platform::NetProbe::tlsHandshake("127.0.0.1", LoopbackServer::closedPort(), 2000)),
        platform::SocketException);
}

TEST_F(NetProbeTest, AHandshakeThatNeverCompletesTimesOutOnTheClock) {
    FakeClock clock;
    // The TCP connect succeeds, so the time-out under test is that of the handshake.
    QTcpServer silent; // accepts and never speaks TLS
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    kit::SharedFuture<> pending(
        platform::NetProbe::tlsHandshake("127.0.0.1", silent.serverPort(), 700));
    ASSERT_TRUE(runLoopUntil([&] { return silent.hasPendingConnections(); }));
    // Holding the socket keeps the connection open while the clock moves. It is declared after
    // `silent`, its Qt parent, so it is destroyed first and not deleted a second time by the
    // parent.
    std::unique_ptr<QTcpSocket> accepted(silent.nextPendingConnection());
    // Stops one millisecond short of the limit of 700, as in the client's own time-out test.
    clock.advance(699);
    EXPECT_FALSE(pending.isCompleted());
    clock.advance(1);
    ASSERT_TRUE(pending.isCompleted());
    EXPECT_THROW(runTask(pending.get()), kit::TimeoutError);
}

TEST_F(NetProbeTest, RawHttpReadsStatusHeadersAndBodyAndStopsAfterAnUpgrade) {
    LoopbackServer server(LoopbackServer::Tls::trusted);
    server.on("POST", "/echo", ScriptedReply::json(404, {{"errCode", 7}}));
    ScriptedReply upgrade;
    // A 101 reply ends at its headers, and what follows on the connection belongs to the new
    // protocol. Waiting for a body would run into the time limit.
    upgrade.status = 101;
    upgrade.headers = {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}};
    server.on("GET", "/ws", upgrade);

    const HttpResponse r =
        runTask(platform::NetProbe::rawHttp("POST", QUrl(server.baseUrl() + "/echo?a=b"),
                                            {{"Content-Type", "application/json"}}, "{}", 2000));
    // As with the client, an error status is returned as a response and its body is still read.
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"errCode":7})");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "{}");
    EXPECT_EQ(server.requests()[0].query.queryItemValue("a"), "b");

    const HttpResponse up = runTask(platform::NetProbe::rawHttp(
        "GET", QUrl(server.baseUrl() + "/ws"),
        {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}}, {}, 2000));
    EXPECT_EQ(up.status, 101);
    // The probe ends with an empty body although the connection was not upgraded to anything it
    // could read.
    EXPECT_TRUE(up.body.isEmpty());
}

TEST_F(NetProbeTest, RawHttpFailsAsAProtocolErrorWhenTheServerHangsUpWithoutAnAnswer) {
    QTcpServer rude;
    ASSERT_TRUE(rude.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&rude, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = rude.nextPendingConnection();
        // The line is no HTTP status line, and the connection then closes, so there is nothing
        // from which a response could be built.
        s->write("garbage\r\n");
        s->disconnectFromHost();
    });
    EXPECT_THROW(runTask(platform::NetProbe::rawHttp(
                     "GET", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(rude.serverPort())), {},
                     {}, 2000)),
                 platform::HttpProtocolException);
}

// The server writes `reply` raw and hangs up.
class RawServer {
public:
    // Listening on port 0 lets the system choose a free one, which `url()` reads back. The handler
    // uses `this`, so the object has to outlive the request made to it.
    explicit RawServer(QByteArray reply) : _reply(std::move(reply)) {
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            QTcpSocket *s = _server.nextPendingConnection();
            s->write(_reply);
            // Qt sends the bytes still waiting to be written before it closes the connection, so
            // the reply arrives whole.
            s->disconnectFromHost();
        });
    }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(_server.serverPort()));
    }

private:
    QTcpServer _server;
    QByteArray _reply;
};

TEST_F(NetProbeTest, RawHttpReadsChunkedBodiesAndSurvivesChunkSizesNearTheTopOfTheRange) {
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    {
        // The chunks are 3 bytes, `abc`, and 2 bytes, `de`; the text after the semicolon is an
        // extension and must not disturb the size. The chunk of size 0 ends the body.
        RawServer server(head + "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n");
        EXPECT_EQ(runTask(platform::NetProbe::rawHttp("GET", server.url(), {}, {}, 2000)).body,
                  "abcde");
    }
    // Adding the framing to these sizes overflowed a signed 64-bit position.
    for (const char *size : {"7ffffffffffffffe", "7fffffffffffffff", "7ffffffffffffffd"}) {
        SCOPED_TRACE(size);
        // The sizes lie at or just below 2^63 - 1, while three bytes of data follow. The chunk
        // can't be complete, so the result must be a protocol error and not a short body.
        RawServer server(head + size + "\r\nabc");
        EXPECT_THROW(runTask(platform::NetProbe::rawHttp("GET", server.url(), {}, {}, 2000)),
                     platform::HttpProtocolException);
    }
}

} // namespace
