/*
 * Checks how the app judges and builds its server addresses, and that the root navigator can be
 * reached through a single key. The Config tests cover rewriting plain http links, recognising the
 * service's own origins, deriving page addresses and deciding where secrets may be sent. Config
 * keeps its endpoints in static state: the fixture tests replace them with sarn.test hosts and
 * reset them afterwards, while the built-in tests reset first and look at what the build itself
 * supplies. Whether that is a local-stack build decides which expectations apply there.
 */
#include "app/config.h"
#include "app/navigation.h"

#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

using sarn::Config;

namespace {

// Every test here runs on its own endpoints and puts the built-in ones back.
class ConfigTest : public ::testing::Test {
protected:
    // The four servers get different hosts, so a getter that returned the wrong endpoint would be
    // noticed. They all lie under the base domain, which the suffix checks depend on.
    void SetUp() override {
        Config::Endpoints e;
        e.imApi = "https://api.sarn.test";
        e.imWs = "wss://ws.sarn.test";
        e.chatApi = "https://chat.sarn.test";
        e.translatorApi = "https://tr.sarn.test";
        e.webSite = "https://sarn.test";
        e.baseDomain = "sarn.test";
        Config::setEndpointsForTest(e);
    }
    // The endpoints are static and would otherwise stay on sarn.test for tests that run later in
    // the same process.
    void TearDown() override { Config::resetForTest(); }
};

TEST_F(ConfigTest, SecureUrlUpgradesOnlyPlainHttpOnTheServiceDomain) {
    struct Case {
        const char *why;
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"the base domain", "http://sarn.test/a.png", "https://sarn.test/a.png"},
        {"a sub-domain", "http://files.sarn.test/x?y=1#z", "https://files.sarn.test/x?y=1#z"},
        {"a deeper sub-domain", "http://a.b.sarn.test/p", "https://a.b.sarn.test/p"},
        {"an explicit port stays", "http://tr.sarn.test:8080/f", "https://tr.sarn.test:8080/f"},
        {"user info stays", "http://u:p@tr.sarn.test/f", "https://u:p@tr.sarn.test/f"},
        {"letter case of scheme and host", "HTTP://Files.SARN.Test/Doc.PDF",
         "https://Files.SARN.Test/Doc.PDF"},
        {"the rest is not re-encoded", "http://sarn.test/a%20b?q=%7E&r=a+b",
         "https://sarn.test/a%20b?q=%7E&r=a+b"},
        {"look-alike without the dot", "http://evilsarn.test/x", "http://evilsarn.test/x"},
        {"base domain as a prefix", "http://sarn.test.evil.com/x", "http://sarn.test.evil.com/x"},
        {"base domain as user info", "http://sarn.test@evil.com/x", "http://sarn.test@evil.com/x"},
        {"base domain in the query", "http://evil.com/?u=sarn.test",
         "http://evil.com/?u=sarn.test"},
        {"another host", "http://example.org/a", "http://example.org/a"},
        {"already https", "https://sarn.test/a", "https://sarn.test/a"},
        {"another scheme", "ftp://sarn.test/a", "ftp://sarn.test/a"},
        {"no host", "http:sarn.test", "http:sarn.test"},
        {"plain text", "not a url", "not a url"},
        {"empty text", "", ""},
        {"does not parse", "http://[sarn.test/x", "http://[sarn.test/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Config::secureUrl(c.in).toStdString(), c.out);
    }
}

// What the program fetches on its own from addresses other people put in messages.
TEST_F(ConfigTest, ServiceOriginsAreTheEndpointsAndHttpsOnTheBaseDomain) {
    // The trace names the case in a failure, because the lines reported lie inside this lambda and
    // are the same for all calls.
    const auto check = [](const char *why, const char *url, bool own) {
        SCOPED_TRACE(why);
        EXPECT_EQ(Config::isServiceOrigin(QUrl(url)), own) << url;
    };
    check("an endpoint", "https://api.sarn.test/files/a.png", true);
    // Port 443 is the default for https, so writing it out does not make a different origin.
    check("an endpoint with its default port written", "https://tr.sarn.test:443/f", true);
    check("a sub-domain over https", "https://files.sarn.test/a", true);
    check("the web site", "https://sarn.test/x", true);
    // The endpoint itself is wss, so this https address qualifies by its host lying in the base
    // domain.
    check("the gateway's host over https", "https://ws.sarn.test/f", true);
    check("plain http on the base domain", "http://files.sarn.test/a", false);
    check("an endpoint's host over plain http", "http://api.sarn.test/a", false);
    check("look-alike host", "https://evilsarn.test/a", false);
    check("base domain as user info", "https://sarn.test@evil.com/a", false);
    // The host alone would qualify, as the sub-domain case above shows; the user info is what
    // rules it out.
    check("user info on an own host", "https://u:p@files.sarn.test/a", false);
    check("another host", "https://example.org/a", false);
    check("loopback", "http://127.0.0.1/a", false);
    check("a file", "file:///etc/passwd", false);
    check("no host", "https:sarn.test", false);
    check("empty", "", false);

    // A local-stack build: plain http on the loopback port of its endpoints, nothing else there.
    Config::Endpoints local;
    local.imApi = "http://127.0.0.1:18620";
    local.imWs = "ws://127.0.0.1:18620";
    local.chatApi = "http://127.0.0.1:18620";
    local.translatorApi = "http://127.0.0.1:18620";
    local.webSite = "https://sarn.test";
    local.baseDomain = "sarn.test";
    // Replaces the endpoints in mid-test, so the checks below run against the loopback set.
    // TearDown resets these as well.
    Config::setEndpointsForTest(local);
    check("the local server", "http://127.0.0.1:18620/files/x/a.png", true);
    check("another loopback port", "http://127.0.0.1:18621/files/x/a.png", false);
    check("https on the local port", "https://127.0.0.1:18620/files/x", false);
    check("another loopback name", "http://localhost:18620/files/x", false);
}

// The admin page hangs off the translator server, while the privacy and terms pages hang off the
// web site, so moving one server moves just its own pages.
TEST_F(ConfigTest, PageAddressesFollowTheirServers) {
    EXPECT_EQ(Config::imApi(), "https://api.sarn.test");
    EXPECT_EQ(Config::imWs(), "wss://ws.sarn.test");
    EXPECT_EQ(Config::chatApi(), "https://chat.sarn.test");
    EXPECT_EQ(Config::translatorApi(), "https://tr.sarn.test");
    EXPECT_EQ(Config::adminUrl(), "https://tr.sarn.test/admin");
    EXPECT_EQ(Config::privacyUrl(), "https://sarn.test/privacy");
    EXPECT_EQ(Config::termsUrl(), "https://sarn.test/terms");
    EXPECT_EQ(Config::baseDomain(), "sarn.test");
}

// Runs without the fixture, on the endpoints compiled into the program, and so guards the
// configuration of whichever build is being tested.
TEST(ConfigBuiltIn, TheBuildsEndpointsHaveTheirSchemesAndLieInTheBaseDomain) {
    Config::resetForTest();
    const QString domain = Config::baseDomain();
    // An empty domain would reduce the suffix test below to a check for a trailing dot, so the
    // test stops here.
    ASSERT_FALSE(domain.isEmpty());
    // A build with the local service stack talks plain http and ws to the loopback server; any
    // other build talks https and wss to hosts of its base domain.
    const bool local = Config::localStack();
    struct Endpoint {
        const char *name;
        QString url;
        const char *scheme;
        const char *localScheme;
    };
    const Endpoint endpoints[] = {
        {"imApi", Config::imApi(), "https", "http"},
        {"imWs", Config::imWs(), "wss", "ws"},
        {"chatApi", Config::chatApi(), "https", "http"},
        {"translatorApi", Config::translatorApi(), "https", "http"},
    };
    for (const auto &e : endpoints) {
        SCOPED_TRACE(e.name);
        const QUrl u(e.url);
        ASSERT_TRUE(u.isValid());
        EXPECT_EQ(u.scheme(), local ? e.localScheme : e.scheme);
        EXPECT_TRUE(u.path().isEmpty()) << "a base URL has no path";
        if (local)
            EXPECT_EQ(u.host(), "127.0.0.1");
        else
            EXPECT_TRUE(u.host() == domain || u.host().endsWith("." + domain));
        // Ties the endpoints to the rule tested under ConfigSecrets: encrypted for a deployment,
        // loopback for a local stack.
        EXPECT_TRUE(Config::mayCarrySecrets(u));
    }
    EXPECT_EQ(QUrl(Config::builtIn().webSite).scheme(), "https");
    EXPECT_EQ(QUrl(Config::builtIn().webSite).host(), domain) << "the web site is the domain";
    EXPECT_TRUE(QRegularExpression("^\\d{6}$").match(Config::defaultVerifyCode()).hasMatch());
}

// builtIn() takes the variable into account at the time of the call, so two copies taken before
// and after setting it can be compared.
TEST(ConfigBuiltIn, OnlyALocalStackBuildMovesItsPortByTheEnvironment) {
    Config::resetForTest();
    const Config::Endpoints before = Config::builtIn();
    qputenv("SARN_LOCAL_STACK_PORT", "40123");
    const Config::Endpoints moved = Config::builtIn();
    // Unset before the first expectation, so a failing check cannot leave the variable behind for
    // other tests.
    qunsetenv("SARN_LOCAL_STACK_PORT");
    for (const auto &[b, m] : {std::pair{before.imApi, moved.imApi},
                               {before.imWs, moved.imWs},
                               {before.chatApi, moved.chatApi},
                               {before.translatorApi, moved.translatorApi}}) {
        SCOPED_TRACE(b.toStdString());
        if (!Config::localStack()) {
            EXPECT_EQ(m, b) << "a deployment's endpoints never follow the environment";
            continue;
        }
        EXPECT_EQ(QUrl(m).port(), 40123);
        EXPECT_EQ(QUrl(m).host(), QUrl(b).host()) << "only the port moves";
        EXPECT_EQ(QUrl(m).scheme(), QUrl(b).scheme());
    }
    // Holds for both kinds of build: even a local stack leaves the web site where it was.
    EXPECT_EQ(moved.webSite, before.webSite);
}

TEST(ConfigSecrets, TravelInTheClearOnlyToLoopbackHosts) {
    const std::pair<const char *, bool> cases[] = {
        {"https://chat.sarn.test", true},
        {"wss://ws.sarn.test/im", true},
        {"http://127.0.0.1:8080", true},
        {"ws://127.0.0.1:8080", true},
        {"http://127.5.6.7", true},
        {"http://localhost:1", true},
        {"http://[::1]:99", true},
        {"http://chat.sarn.test", false},
        {"ws://ws.sarn.test", false},
        {"http://192.168.1.10", false},
        {"http://127.0.0.1.example.com", false},
        {"http://localhost.example.com", false},
        {"ftp://127.0.0.1", false},
        {"file:///tmp/x", false},
    };
    for (const auto &[url, ok] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Config::mayCarrySecrets(QUrl(QString::fromLatin1(url))), ok);
    }
}

// The navigator registers with the key while it is being built and leaves it when destroyed, so
// callers have to expect null before and after its lifetime.
TEST(NavigationKey, IsOneKeyWhoseStateIsTheRootNavigatorOnceBuilt) {
    EXPECT_EQ(&sarn::navigatorKey(), &sarn::navigatorKey());
    EXPECT_EQ(sarn::navigatorKey().currentState(), nullptr) << "nothing can be pushed yet";
    auto root = std::make_unique<kit::Navigator>(nullptr, &sarn::navigatorKey());
    EXPECT_EQ(sarn::navigatorKey().currentState(), root.get());
    root.reset();
    EXPECT_EQ(sarn::navigatorKey().currentState(), nullptr);
}

} // namespace
