/*
 * Tests signing in from the request to the text the user reads. AuthService and TokenProbe talk to
 * loopback servers with scripted replies, and FakeClock drives their time-outs and request ids.
 * SessionStore runs on a fake secure store that a test can fill, break and inspect. The last tests
 * feed errors made by hand to the functions that sort them into a failure kind, a category and a
 * message. Endpoints are set for the whole process, so AuthTest resets them after each test.
 */
#include "app/config.h"
#include "app/session/auth_errors.h"
#include "app/session/auth_service.h"
#include "app/session/friendly_error.h"
#include "app/session/session_store.h"
#include "app/session/token_probe.h"
#include "platform/http_client.h"
#include "testing/fake_clock.h"
#include "testing/fake_secure_store.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <variant>

using namespace sarn;
using testing_support::FakeClock;
using testing_support::FakeSecureStore;
using testing_support::LoopbackServer;
using testing_support::runLoopUntil;
using testing_support::runTask;
using testing_support::ScriptedReply;

namespace {

// The account server and the IM REST API on loopback HTTPS servers trusted through the test CA.
class AuthTest : public ::testing::Test {
protected:
    // Done once, before the first test of the suite opens a connection.
    static void SetUpTestSuite() { LoopbackServer::trustTestCa(); }
    void SetUp() override {
        // Only the two API addresses change; the rest of the built-in endpoints stays as it is.
        Config::Endpoints e = Config::builtIn();
        e.chatApi = chat.baseUrl();
        e.imApi = im.baseUrl();
        Config::setEndpointsForTest(e);
    }
    void TearDown() override { Config::resetForTest(); }

    // The shape of a successful reply: code 0 and the ids nested under "data". Other shapes are
    // written out in the tests that need them.
    static kit::Value okReply(const char *user = "u1", const char *token = "tok") {
        return {{"errCode", 0}, {"errMsg", ""}, {"data", {{"userID", user}, {"imToken", token}}}};
    }

    // Each test gets servers of its own, since googletest builds a new fixture for each one, so
    // scripted replies and recorded requests don't carry over.
    LoopbackServer chat{LoopbackServer::Tls::trusted};
    LoopbackServer im{LoopbackServer::Tls::trusted};
};

// Returns the exception a task ends with, or nullptr if it succeeds. Keeping it as a pointer lets
// one failure go through several classifiers, and its concrete type survives.
template <class T> std::exception_ptr failureOf(kit::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A JWT whose payload is `claims` (no signature check happens on the client).
QString jwt(const kit::Value &claims) {
    // JWT parts use the URL alphabet of Base64 without "=" padding.
    const auto enc = [](const QByteArray &b) {
        return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(enc(R"({"alg":"HS256"})") + "." +
                               enc(QByteArray::fromStdString(claims.dump())) + ".sig");
}

// --- Login and registration -------------------------------------------------------------------

TEST_F(AuthTest, LoginPostsTheIdentityThePasswordDigestAndThePlatform) {
    struct Case {
        const char *account;
        kit::Value body;
    };
    // An address is sent in lower case under "email". Digits go under "phoneNumber" with the
    // leading zero kept and the area code added. In both rows the typed 123456 leaves the device
    // only as a digest.
    const Case cases[] = {
        {"Foo@Bar.COM",
         {{"email", "foo@bar.com"},
          {"password", "e14fcd72fc01736928c70c08a0328de5"},
          {"platform", 3}}},
        {"0812345678",
         {{"areaCode", "+86"},
          {"phoneNumber", "0812345678"},
          {"password", "e14fcd72fc01736928c70c08a0328de5"},
          {"platform", 3}}},
    };
    // The request id comes from the clock, so a fixed time makes it predictable: 1,700,000,000,123
    // ms times 1000.
    FakeClock clock(1'700'000'000'123LL);
    chat.on("POST", "/account/login", ScriptedReply::json(200, okReply("u9", "t9")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.account);
        // Drops the request of the row before, so that requests()[0] is this row's.
        chat.clearRequests();
        const Session s = runTask(AuthService().login(c.account, "123456"));
        EXPECT_EQ(s, (Session{"u9", "t9"}));
        ASSERT_EQ(chat.requests().size(), 1u);
        const auto &req = chat.requests()[0];
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.json(), c.body) << req.body.toStdString();
        // The dumped text also pins the order of the keys, which the comparison of values above
        // need not do.
        EXPECT_EQ(req.json().dump(), c.body.dump()) << "keys in order";
        EXPECT_EQ(req.header("Content-Type"), std::optional<QByteArray>("application/json"));
        EXPECT_EQ(req.header("operationID"), std::optional<QByteArray>("1700000000123000"))
            << "microseconds since the epoch";
    }
}

TEST_F(AuthTest, PlainHttpReachesAnAccountServerOnLoopbackOnly) {
    LoopbackServer plain(LoopbackServer::Tls::none);
    plain.on("POST", "/account/login", ScriptedReply::json(200, okReply("u3", "t3")));
    Config::Endpoints e = Config::builtIn();
    e.chatApi = plain.baseUrl();
    Config::setEndpointsForTest(e);
    // Plain http is accepted here because the host is a loopback address.
    EXPECT_EQ(runTask(AuthService().login("a@b.c", "pw")), (Session{"u3", "t3"}));
    ASSERT_EQ(plain.requests().size(), 1u) << "the local service stack speaks plain http";

    // The same server under a name that is not a loopback host: nothing is sent.
    e.chatApi = QStringLiteral("http://chat.sarn.test:%1").arg(plain.port());
    // The port is still the real one. If the request were sent to this machine, the server would
    // record it, so the unchanged count below shows the refusal came first.
    Config::setEndpointsForTest(e);
    EXPECT_TRUE(failureOf(AuthService().login("a@b.c", "pw")));
    EXPECT_EQ(plain.requests().size(), 1u);
}

TEST_F(AuthTest, RegistrationSendsTheTypedCodeOrTheConfiguredDefault) {
    chat.on("POST", "/account/register", ScriptedReply::json(200, okReply()));
    // Without a typed code the configured one is sent; a typed one goes out as it is.
    const std::optional<QString> codes[] = {std::nullopt, QStringLiteral("111222")};
    for (const auto &code : codes) {
        SCOPED_TRACE(code ? "typed" : "default");
        chat.clearRequests();
        runTask(AuthService().register_("0812345678", "123456", "Nok", code));
        ASSERT_EQ(chat.requests().size(), 1u);
        const kit::Value expected = {
            {"user",
             {{"nickname", "Nok"},
              {"areaCode", "+86"},
              {"phoneNumber", "0812345678"},
              {"password", "e14fcd72fc01736928c70c08a0328de5"},
              {"faceURL", ""}}},
            {"platform", 3},
            {"autoLogin", true},
            {"verifyCode", code.value_or(Config::defaultVerifyCode()).toStdString()}};
        // Compared as text, so a field that is added, dropped or moved fails here.
        EXPECT_EQ(chat.requests()[0].json().dump(), expected.dump());
    }
    // Only the length is checked, so the configured code can change without touching this test.
    EXPECT_EQ(Config::defaultVerifyCode().size(), 6);
}

TEST_F(AuthTest, RefusalsAndBrokenRepliesFailWithTheirOwnErrors) {
    struct Case {
        const char *why;
        ScriptedReply reply;
        // A row with 0 expects something other than ApiException and is then checked by `typeName`
        // alone.
        std::int64_t code; // ApiException code, or 0 for another error
        // Built as "Exception: ", errMsg, a blank and errDlt. A reply without errDlt puts the word
        // "null" in its place.
        std::string text;  // text form
        std::string typeName;
    };
    // The errCode in the body decides, not the HTTP status: 400 with code 1004 is still a normal
    // refusal. A fraction is cut off, so 1501.7 becomes 1501, and a code that is absent or beyond
    // 64 bits becomes -1. A body that is no JSON object, or a success without usable ids, is a
    // format error.
    const Case cases[] = {
        {"refusal without errDlt",
         ScriptedReply::json(200, {{"errCode", 20001}, {"errMsg", "wrong password"}}), 20001,
         "Exception: wrong password null", "ApiException"},
        {"refusal with both texts, any status",
         ScriptedReply::json(400, {{"errCode", 1004}, {"errMsg", "x"}, {"errDlt", "y"}}), 1004,
         "Exception: x y", "ApiException"},
        {"no errCode", ScriptedReply::json(200, {{"errMsg", "odd"}}), -1, "Exception: odd null",
         "ApiException"},
        {"fractional errCode", ScriptedReply::json(200, {{"errCode", 1501.7}, {"errMsg", "m"}}),
         1501, "Exception: m null", "ApiException"},
        {"errCode beyond the 64-bit range",
         ScriptedReply::json(200, {{"errCode", 1e300}, {"errMsg", "m"}}), -1, "Exception: m null",
         "ApiException"},
        {"not JSON", ScriptedReply::text(502, "<html>bad gateway</html>"), 0, "",
         "FormatException"},
        {"JSON but no object", ScriptedReply::json(200, kit::Value::array({1})), 0, "",
         "FormatException"},
        {"success without the ids",
         ScriptedReply::json(200, {{"errCode", 0}, {"data", {{"userID", 5}}}}), 0, "",
         "FormatException"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // Each row scripts the same route again, so its own reply has to take the place of the one
        // before.
        chat.on("POST", "/account/login", c.reply);
        auto e = failureOf(AuthService().login("a@b.c", "pw"));
        ASSERT_TRUE(e);
        try {
            // Rethrown to reach the concrete type. A row can't pass through the wrong handler: an
            // ApiException in a format row would need code 0 and an empty text, and another error
            // in a refusal row has the wrong type name.
            std::rethrow_exception(e);
        } catch (const ApiException &a) {
            EXPECT_EQ(a.errCode(), c.code);
            EXPECT_EQ(a.toString(), c.text);
        } catch (const kit::Exception &k) {
            EXPECT_EQ(k.typeName(), c.typeName);
        }
    }
}

TEST_F(AuthTest, TransportFailuresAndTheTwentySecondLimitReachTheCaller) {
    // Speaks TLS with a certificate that the test CA did not sign, so the client must break off in
    // the handshake.
    LoopbackServer untrusted(LoopbackServer::Tls::selfSigned);
    struct Case {
        const char *why;
        QString base;
        const char *category;
    };
    // Each row fails at another stage: connecting, checking the certificate, and the client's own
    // refusal of plain http.
    const Case cases[] = {
        {"closed port", QStringLiteral("https://127.0.0.1:%1").arg(LoopbackServer::closedPort()),
         "socket"},
        {"untrusted certificate", untrusted.baseUrl(), "tls"},
        {"plain http to another machine is refused before anything is sent",
         QStringLiteral("http://chat.sarn.test:%1").arg(LoopbackServer::closedPort()), "network"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Config::Endpoints e = Config::builtIn();
        e.chatApi = c.base;
        Config::setEndpointsForTest(e);
        auto err = failureOf(AuthService().login("a@b.c", "secret"));
        ASSERT_TRUE(err);
        EXPECT_EQ(categoryOf(err), c.category);
        // The categories differ, but none of these failures says anything about the account, so
        // they all count as transient.
        EXPECT_EQ(classifyAuthError(err), AuthFailure::transient);
    }
    // The handshake comes before the request, so the password digest never got to this server.
    EXPECT_TRUE(untrusted.requests().empty());

    Config::Endpoints e = Config::builtIn();
    // The loop left a failing address behind; the time-out case needs the fixture's server again.
    e.chatApi = chat.baseUrl();
    Config::setEndpointsForTest(e);
    // Created only now, so the real connections above ran without it.
    FakeClock clock;
    ScriptedReply never;
    never.neverAnswer = true;
    chat.on("POST", "/account/login", never);
    // Holds the call while it is still running; runTask() would wait for a reply that never comes.
    kit::SharedFuture<Session> pending(AuthService().login("a@b.c", "pw"));
    // The clock must not move until the request has arrived, or the time-out would be measured on
    // a call that was never sent.
    ASSERT_TRUE(runLoopUntil([&] { return chat.requests().size() == 1; }));
    clock.advance(AuthService::kTimeoutMs - 1);
    // One millisecond early the call is still open, so the two steps together pin the limit
    // exactly.
    EXPECT_FALSE(pending.isCompleted());
    clock.advance(1);
    ASSERT_TRUE(pending.isCompleted());
    // The caller gets a TimeoutError of its own, not a general transport error.
    EXPECT_THROW(runTask(pending.get()), kit::TimeoutError);
}

// --- Stored session -----------------------------------------------------------------------

TEST(SessionStoreTest, ReadJudgesWhatTheStoreHolds) {
    // Only the UserID claim is compared with the stored user; this token has a second claim, which
    // must not disturb the comparison.
    const QString claimU1 = jwt({{"UserID", "u1"}, {"PlatformID", 3}});
    const QString claimU2 = jwt({{"UserID", "u2"}});
    // A number here must match its text form, 42 against "42".
    const QString numericClaim = jwt({{"UserID", 42}});
    struct Case {
        const char *why;
        std::map<QString, QString> held;
        // One of "none", "corrupt" and "found"; the loop below turns it into the expected
        // alternative of SessionRead.
        const char *kind;
        QString lang;
    };
    // Both keys absent or empty means no session; just one of them means a damaged one. A token is
    // compared with the stored user only if its payload can be decoded, so "opaque" and "a.%%%.b"
    // are accepted. Without a stored language the result is "zh".
    const Case cases[] = {
        {"nothing stored", {}, "none", {}},
        {"both empty", {{"userID", ""}, {"imToken", ""}}, "none", {}},
        {"user without token", {{"userID", "u1"}}, "corrupt", {}},
        {"token without user", {{"imToken", claimU1}}, "corrupt", {}},
        {"claim names another user", {{"userID", "u1"}, {"imToken", claimU2}}, "corrupt", {}},
        {"claim matches", {{"userID", "u1"}, {"imToken", claimU1}, {"lang", "th"}}, "found", "th"},
        {"numeric claim by its decimal text",
         {{"userID", "42"}, {"imToken", numericClaim}},
         "found",
         "zh"},
        {"a token without dots is accepted unchecked",
         {{"userID", "u1"}, {"imToken", "opaque"}},
         "found",
         "zh"},
        {"an undecodable payload is accepted unchecked",
         {{"userID", "u1"}, {"imToken", "a.%%%.b"}},
         "found",
         "zh"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // A new store for each row, so no key of an earlier row is left to be read.
        FakeSecureStore store;
        store.install();
        store.values = c.held;
        const SessionRead r = runTask(SessionStore::read());
        if (std::string(c.kind) == "none") {
            EXPECT_TRUE(std::holds_alternative<SessionNone>(r));
        } else if (std::string(c.kind) == "corrupt") {
            EXPECT_TRUE(std::holds_alternative<SessionCorrupt>(r));
        } else {
            ASSERT_TRUE(std::holds_alternative<SessionFound>(r));
            const auto &found = std::get<SessionFound>(r);
            EXPECT_EQ(found.session.userID, c.held.at("userID"));
            EXPECT_EQ(found.session.imToken, c.held.at("imToken"));
            EXPECT_EQ(found.lang, c.lang);
        }
        // load() runs between two reads to show that it changes nothing: even a corrupt session
        // stays in the store and reads the same way afterwards.
        const auto loaded = runTask(SessionStore::load());
        const SessionRead again = runTask(SessionStore::read());
        EXPECT_EQ(again.index(), r.index());
        // load() has no way to say why there is no session, so "none" and "corrupt" look alike to
        // its caller; read() tells them apart.
        EXPECT_EQ(loaded.has_value(), std::string(c.kind) == "found");
    }
}

TEST(SessionStoreTest, ABrokenStoreReadsAsUnavailableAndClearSwallowsItsError) {
    FakeSecureStore store;
    store.install();
    // Makes the storage calls fail, which must not be mistaken for an empty store: the user may
    // well have a session.
    store.unavailable = true;
    const SessionRead r = runTask(SessionStore::read());
    ASSERT_TRUE(std::holds_alternative<SessionUnavailable>(r));
    // The reason is the name of the error's kind, not its message.
    EXPECT_EQ(std::get<SessionUnavailable>(r).reason, "SecureStoreUnavailable");
    // load() hides the failure and reports no session, while save() below lets it through, because
    // its caller has to know that nothing was kept.
    EXPECT_FALSE(runTask(SessionStore::load()));
    EXPECT_NO_THROW(runTask(SessionStore::clear()));
    EXPECT_THROW(runTask(SessionStore::save({"u", "t"}, "zh")), platform::SecureStoreException)
        << "save passes storage errors on";
}

TEST(SessionStoreTest, SaveWritesTokenUserAndLanguageInOrderAndClearRemovesEverything) {
    FakeSecureStore store;
    store.install();
    // A key that save() does not write; clear() has to remove it as well, so deleting only the
    // three known keys would fail below.
    store.values["other"] = "left by an older version";
    runTask(SessionStore::save({"u1", "tok"}, "nl"));
    // The order matters if a first save is cut short: a token without a user reads as corrupt, as
    // the table above shows, so half a session is never taken for a whole one.
    EXPECT_EQ(store.calls,
              (std::vector<std::string>{"write:imToken", "write:userID", "write:lang"}));
    const auto loaded = runTask(SessionStore::load());
    ASSERT_TRUE(loaded);
    // The language comes first in the loaded pair, the session second.
    EXPECT_EQ(loaded->first, "nl");
    EXPECT_EQ(loaded->second, (Session{"u1", "tok"}));

    runTask(SessionStore::clear());
    EXPECT_TRUE(store.values.empty());
}

// --- Token probe ----------------------------------------------------------------------------

TEST(TokenProbeVerdict, JudgesTheReplyCode) {
    // These rows need no server, since verdictOf() judges the body alone.
    struct Case {
        QByteArray body;
        TokenVerdict verdict;
    };
    // Only a numeric 0 means valid; the text "0" does not. 1506 is kept apart from the invalid
    // codes, and 1504 and 1505 settle nothing. Anything else, including an unknown code, an empty
    // body or a reply that is no object, counts as unreachable, so an odd answer never condemns a
    // token.
    const Case cases[] = {
        {R"({"errCode":0})", TokenVerdict::valid},
        {R"({"errCode":1501})", TokenVerdict::invalid},
        {R"({"errCode":1502})", TokenVerdict::invalid},
        {R"({"errCode":1503})", TokenVerdict::invalid},
        {R"({"errCode":1507})", TokenVerdict::invalid},
        {R"({"errCode":1506})", TokenVerdict::kicked},
        {R"({"errCode":1504})", TokenVerdict::ambiguous},
        {R"({"errCode":1505})", TokenVerdict::ambiguous},
        {R"({"errCode":10000})", TokenVerdict::unreachable},
        {R"({"errCode":10001})", TokenVerdict::unreachable},
        {R"({"errCode":10003})", TokenVerdict::unreachable},
        {R"({"errCode":1001})", TokenVerdict::unreachable},
        {R"({"errCode":"0"})", TokenVerdict::unreachable},
        {R"({"errMsg":"x"})", TokenVerdict::unreachable},
        {R"([0])", TokenVerdict::unreachable},
        {"<html>", TokenVerdict::unreachable},
        {"", TokenVerdict::unreachable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(TokenProbe::verdictOf(c.body), c.verdict);
    }
}

TEST_F(AuthTest, TokenProbeAsksTheImApiAndReadsTheBodyWhateverTheStatus) {
    FakeClock clock(1'700'000'000'000LL);
    // Status 500 with code 0 must still give valid: a verdict drawn from the status would fail
    // here.
    im.on("POST", "/user/get_users_info", ScriptedReply::json(500, {{"errCode", 0}}));
    EXPECT_EQ(runTask(TokenProbe::check("u1", "tok-1")), TokenVerdict::valid);
    ASSERT_EQ(im.requests().size(), 1u);
    const auto &req = im.requests()[0];
    EXPECT_EQ(req.header("token"), std::optional<QByteArray>("tok-1"));
    // Microseconds as in a login, with "probe" in front to tell the two kinds of request apart.
    EXPECT_EQ(req.header("operationID"), std::optional<QByteArray>("probe1700000000000000"));
    EXPECT_EQ(req.header("Content-Type"), std::optional<QByteArray>("application/json"));
    // The request asks for the same user the token belongs to, in a list of one.
    EXPECT_EQ(req.json(), (kit::Value{{"userIDs", {"u1"}}}));

    im.on("POST", "/user/get_users_info", ScriptedReply::json(200, {{"errCode", 1506}}));
    // The other way round: status 200 does not hide the refusal in the body.
    EXPECT_EQ(runTask(TokenProbe::check("u1", "tok-1")), TokenVerdict::kicked);
}

TEST_F(AuthTest, TokenProbeIsUnreachableOnAnyTransportFailureAndAfterEightSeconds) {
    Config::Endpoints e = Config::builtIn();
    // Nothing listens on this port, so the connection itself fails.
    e.imApi = QStringLiteral("https://127.0.0.1:%1").arg(LoopbackServer::closedPort());
    Config::setEndpointsForTest(e);
    EXPECT_EQ(runTask(TokenProbe::check("u1", "t")), TokenVerdict::unreachable);

    e.imApi = im.baseUrl();
    Config::setEndpointsForTest(e);
    // Created after the closed-port check and before the call whose time-out it controls.
    FakeClock clock;
    ScriptedReply never;
    never.neverAnswer = true;
    im.on("POST", "/user/get_users_info", never);
    kit::SharedFuture<TokenVerdict> pending(TokenProbe::check("u1", "t"));
    // As in the login test, the request must have arrived before the clock is moved.
    ASSERT_TRUE(runLoopUntil([&] { return im.requests().size() == 1; }));
    clock.advance(TokenProbe::kTimeoutMs - 1);
    EXPECT_FALSE(pending.isCompleted());
    clock.advance(1);
    ASSERT_TRUE(pending.isCompleted());
    // Unlike login(), the probe turns its time-out into a verdict, so its caller has no exception
    // to handle.
    EXPECT_EQ(runTask(pending.get()), TokenVerdict::unreachable);
}

// --- Classification -----------------------------------------------------------------------

TEST(AuthErrors, ClassificationCategoryAndCodeOfEachKindOfError) {
    struct Case {
        const char *why;
        std::exception_ptr error;
        // Empty when the error carries no number, as with a transport error or a platform code
        // such as "abc".
        std::optional<std::int64_t> code;
        AuthFailure failure;
        std::string category;
    };
    // make_exception_ptr() stores an object of the type it is given, so `e` is taken by value as
    // its concrete class; a base reference would slice it.
    const auto ex = [](auto e) { return std::make_exception_ptr(e); };
    // Codes are read from PlatformException and ApiException alike, with blanks trimmed, and 1502
    // means an invalid token in either. A known number is not enough to be sorted: 10102 is read
    // but stays unknown. Errors without a number go by type, and types not known to the classifier
    // get "other:" and their type name.
    const Case cases[] = {
        {"kicked code with blanks", ex(kit::PlatformException(" 1506 ", "x")), 1506,
         AuthFailure::kicked, "token_kicked"},
        {"invalid", ex(kit::PlatformException("1501")), 1501, AuthFailure::invalidToken,
         "token_invalid"},
        {"invalid 1507", ex(kit::PlatformException("1507")), 1507, AuthFailure::invalidToken,
         "token_invalid"},
        {"ambiguous", ex(kit::PlatformException("1505")), 1505, AuthFailure::ambiguous,
         "token_ambiguous"},
        {"transient IM code", ex(kit::PlatformException("10003")), 10003, AuthFailure::transient,
         "network"},
        {"repeat login code", ex(kit::PlatformException("10102")), 10102, AuthFailure::unknown,
         "other:PlatformException"},
        {"code that is no number", ex(kit::PlatformException("abc")), std::nullopt,
         AuthFailure::unknown, "other:PlatformException"},
        {"account refusal", ex(ApiException(20001, "pw")), 20001, AuthFailure::unknown,
         "other:ApiException"},
        {"account refusal with an invalid code", ex(ApiException(1502, "x")), 1502,
         AuthFailure::invalidToken, "token_invalid"},
        {"time-out", ex(kit::TimeoutError("t")), std::nullopt, AuthFailure::transient, "timeout"},
        {"handshake", ex(platform::HandshakeException("h")), std::nullopt, AuthFailure::transient,
         "tls"},
        {"other TLS", ex(platform::TlsException("h")), std::nullopt, AuthFailure::transient, "tls"},
        {"socket", ex(platform::SocketException("s")), std::nullopt, AuthFailure::transient,
         "socket"},
        {"websocket", ex(platform::WebSocketException("w")), std::nullopt, AuthFailure::transient,
         "websocket"},
        {"client", ex(platform::HttpClientException("c")), std::nullopt, AuthFailure::transient,
         "network"},
        {"protocol", ex(platform::HttpProtocolException("p")), std::nullopt, AuthFailure::transient,
         "network"},
        {"format", ex(kit::FormatError("f")), std::nullopt, AuthFailure::unknown,
         "other:FormatException"},
        {"foreign", ex(std::runtime_error("r")), std::nullopt, AuthFailure::unknown,
         "other:std::runtime_error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // The three functions are checked on the same error, because a code, a failure kind and a
        // category that disagree would send callers different ways.
        EXPECT_EQ(errorCodeOf(c.error), c.code);
        EXPECT_EQ(classifyAuthError(c.error), c.failure);
        EXPECT_EQ(categoryOf(c.error), c.category);
    }
    // These texts include the type name, so renaming an enumerator changes them.
    EXPECT_EQ(toString(AuthFailure::invalidToken), "AuthFailure.invalidToken");
    EXPECT_EQ(toString(TokenVerdict::unreachable), "TokenVerdict.unreachable");
}

TEST(AuthErrors, FriendlyErrorGivesOneOfTheSevenTexts) {
    // The fixed texts shown to the user. The error's own message is only searched for hints and
    // must never appear in the result.
    const QString kicked = "账号已在其他设备登录，请重新登录";
    const QString expired = "登录已失效，请重新登录";
    const QString network = "网络不通，请稍后再试";
    const QString unavailable = "服务暂时不可用，请稍后再试";
    const QString wrong = "账号或密码不正确";
    const QString disabled = "账号已停用，请联系管理员";
    const QString failed = "操作失败，请稍后再试";
    struct Case {
        const char *why;
        std::exception_ptr error;
        QString text;
    };
    const auto ex = [](auto e) { return std::make_exception_ptr(e); };
    using kit::PlatformException;
    // A known IM code decides first. "Kicked" in the message counts even beside another number, as
    // with code 7, and in any letter case. The network hint counts only when the code is no
    // number: "abc" gives the network text, but 500 with the same message gives the general one.
    // For an ApiException with code 1 the wording decides, so "upstream 502" reads as unavailable
    // and "frozen" as disabled. A foreign std::runtime_error is searched too, so "Forbidden" also
    // gives the disabled text.
    const Case cases[] = {
        {"wrong password", ex(ApiException(20001, "wrong password null")), wrong},
        {"IM kicked with blanks", ex(PlatformException(" 1506 ", "x")), kicked},
        {"IM message says kicked", ex(PlatformException("7", "user KICKED out")), kicked},
        {"IM invalid", ex(PlatformException("1503")), expired},
        {"IM ambiguous", ex(PlatformException("1504")), expired},
        {"IM transient", ex(PlatformException("10001")), network},
        {"IM no code, token in message", ex(PlatformException("x", "token gone")), expired},
        {"IM no code, network in message", ex(PlatformException("abc", "network down")), network},
        {"IM other code, network in message", ex(PlatformException("500", "network down")), failed},
        {"IM no code, nothing known", ex(PlatformException("abc", "weird")), failed},
        {"socket", ex(platform::SocketException("x")), network},
        {"client", ex(platform::HttpClientException("aborted")), network},
        {"handshake", ex(platform::HandshakeException("x")), network},
        {"time-out", ex(kit::TimeoutError()), network},
        {"api kicked", ex(ApiException(1, "you were kicked")), kicked},
        {"backend down", ex(ApiException(1, "mongo: server selection error")), unavailable},
        {"gateway", ex(ApiException(1, "upstream 502")), unavailable},
        {"text time-out", ex(ApiException(1, "read timed out")), network},
        {"reset", ex(ApiException(1, "Connection reset by peer")), network},
        {"no user", ex(ApiException(1, "UserNotExist")), wrong},
        {"account missing", ex(ApiException(1, "account does not exist")), wrong},
        {"frozen", ex(ApiException(1, "user is frozen")), disabled},
        {"anything else", ex(ApiException(1, "whatever")), failed},
        {"foreign error", ex(std::runtime_error("Forbidden")), disabled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // Compared whole, so a text that lets part of the raw message through fails.
        EXPECT_EQ(friendlyError(c.error), c.text);
    }
}

} // namespace
