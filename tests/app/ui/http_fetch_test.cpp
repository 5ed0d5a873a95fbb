/*
 * Checks which addresses the HTTP fetcher will ask, using two local servers that offer the same
 * picture. The configuration is pointed at one of them, so that one counts as the service and the
 * other as a stranger. After one allowed fetch and a list of refused ones, the servers' request
 * logs show what was really sent.
 */
#include "app/config.h"
#include "app/ui/http_fetch.h"

#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using testing_support::LoopbackServer;
using testing_support::runTask;
using testing_support::ScriptedReply;

namespace {

// Pictures load by themselves from addresses a peer writes into a message, a profile or an
// announcement: the fetcher asks the service's own hosts and nobody else.
class HttpFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from the built-in endpoints and replaces only the three service addresses and the
        // base domain.
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        e.imApi = service.baseUrl();
        e.chatApi = service.baseUrl();
        e.translatorApi = service.baseUrl();
        e.baseDomain = "sarn.test";
        sarn::Config::setEndpointsForTest(e);
        service.on("GET", "/a.png", ScriptedReply::text(200, "picture", "image/png"));
        // The stranger would answer just as well, so a fetch that fails has been refused and not
        // merely met a missing page.
        elsewhere.on("GET", "/a.png", ScriptedReply::text(200, "picture", "image/png"));
    }
    // The endpoints are shared by the whole program and would otherwise leak into other tests.
    void TearDown() override { sarn::Config::resetForTest(); }

    LoopbackServer service;
    LoopbackServer elsewhere;
};

TEST_F(HttpFetchTest, OnlyTheServicesOwnHostsAreAsked) {
    EXPECT_EQ(runTask(sarn::fetchOverHttp(QUrl(service.baseUrl() + "/a.png"))), "picture");

    const QString port = QString::number(elsewhere.port());
    const struct {
        const char *why;
        QString url;
    } refused[] = {
        {"another port of loopback", elsewhere.baseUrl() + "/a.png"},
        {"loopback by name", "http://localhost:" + port + "/a.png"},
        {"a private address", "http://192.168.1.1/a.png"},
        {"another host over https", "https://example.org/a.png"},
        {"plain http on the base domain", "http://files.sarn.test/a.png"},
        {"not http at all", "file:///etc/passwd"},
    };
    // Each refusal has to surface as an exception from the task, not as an empty result.
    for (const auto &c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(runTask(sarn::fetchOverHttp(QUrl(c.url))), std::exception);
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << "no other host is asked";
    // Only the first, allowed fetch arrived; none of the refused ones was redirected to the
    // service.
    EXPECT_EQ(service.requests().size(), 1u);
}

} // namespace
