/*
 * Runs the consent service against a loopback HTTP server and a fake clock, to pin down when a
 * loaded or saved answer counts and when it is thrown away. The fixture points the translator
 * endpoint at the server and signs in u1; a test then scripts the GET or PUT reply, runs load() or
 * save() and reads the state back from the AiConsent singleton. AiConsent, ImService and Config
 * are shared by the whole process, so the fixture resets them around each test. The tests of a
 * user switch hold a reply back, change the user, and only then let it arrive.
 */
#include "app/services.h"
#include "app/config.h"
#include "app/session/im_service.h"
#include "app/translation/ai_consent.h"
#include "testing/fake_clock.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace sarn {
namespace {

using testing_support::runTask;
using testing_support::ScriptedReply;

const QString kPath = QStringLiteral("/v1/me/translation-consent");

class AiConsentTest : public ::testing::Test {
protected:
    // The endpoint and the user are in place before the service is dropped, so the AiConsent that
    // a test first asks for begins with no state of an earlier test.
    AiConsentTest() {
        Config::Endpoints e = Config::builtIn();
        e.translatorApi = server.baseUrl();
        Config::setEndpointsForTest(e);
        signIn("u1");
        sarn::Services::I().drop<sarn::AiConsent>();
    }
    // Members are destroyed after this body, so the server and the clock still exist while the
    // service goes away.
    ~AiConsentTest() override {
        sarn::Services::I().drop<sarn::AiConsent>();
        ImService::I().userID.reset();
        ImService::I().imToken.clear();
        Config::resetForTest();
    }

    // Changes only the id and the token and tells AiConsent nothing, which is how the tests switch
    // users behind its back. The token carries the id, so a header of "Bearer tok-u1" shows whose
    // request it was.
    static void signIn(const QString &uid) {
        ImService::I().userID = uid;
        ImService::I().imToken = "tok-" + uid;
    }
    void offer(const kit::Value &reply, int status = 200) {
        server.on("GET", kPath, ScriptedReply::json(status, reply));
    }
    // For replies that load() accepts: an error would leave runTask as an exception and fail the
    // test. Use offer() with failureOf() for the others.
    void loaded(const kit::Value &reply) {
        offer(reply);
        runTask(AiConsent::I().load());
    }
    // The error text of a failed task, or "" when it succeeded.
    static std::string failureOf(kit::Task<> task) {
        // runTask rethrows what the task threw. As success gives "", a comparison with a non-empty
        // text also proves that the task failed.
        try {
            runTask(std::move(task));
        } catch (const std::exception &e) {
            return kit::describe(e);
        }
        return "";
    }

    // Declared before the server, so it is there when the server is built and outlives it; delayed
    // replies wait on this clock.
    testing_support::FakeClock clock;
    testing_support::LoopbackServer server;
};

const kit::Value kDecided{{"version", "v3"},
                          {"providers", {"Model A", "Model B"}},
                          {"decided", true},
                          {"accepted", true}};

TEST_F(AiConsentTest, LoadReadsTheUsersConsent) {
    loaded(kDecided);
    const auto &c = AiConsent::I();
    EXPECT_EQ(c.userID(), "u1");
    EXPECT_EQ(c.version(), "v3");
    EXPECT_EQ(c.providers(), (QStringList{"Model A", "Model B"}));
    EXPECT_TRUE(c.decided());
    EXPECT_TRUE(c.accepted());
    EXPECT_TRUE(c.enabled());
    const auto req = server.requestsTo(kPath).at(0);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.header("Authorization"), "Bearer tok-u1");
}

TEST_F(AiConsentTest, LoadFailures) {
    struct Case {
        const char *name;
        int status;
        kit::Value reply;
        std::string error;
        QString version; // kept after the failure
    };
    // Only the first reply is well formed apart from its empty list, and its version is kept; the
    // others leave the version empty. The 503 case carries a perfectly good body, so the status
    // alone must make it fail.
    const Case cases[] = {
        {"empty providers",
         200,
         {{"version", "v3"},
          {"providers", kit::Value::array()},
          {"decided", true},
          {"accepted", true}},
         "provider disclosure missing",
         "v3"},
        {"server error", 503, kDecided, "consent unavailable", ""},
        {"version not a text",
         200,
         {{"version", 3}, {"providers", {"A"}}},
         "consent unavailable",
         ""},
        {"providers not a list",
         200,
         {{"version", "v3"}, {"providers", "A"}},
         "consent unavailable",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        loaded(kDecided); // an earlier, accepted state that each load must reset
        offer(c.reply, c.status);
        EXPECT_EQ(failureOf(AiConsent::I().load()), c.error);
        EXPECT_EQ(AiConsent::I().version(), c.version);
        EXPECT_FALSE(AiConsent::I().decided());
        EXPECT_FALSE(AiConsent::I().accepted());
        EXPECT_FALSE(AiConsent::I().enabled());
    }
}

// The text "true" and the number 1 must not pass for consent, yet the load as a whole succeeds.
TEST_F(AiConsentTest, OnlyTheBooleanTrueCounts) {
    loaded({{"version", "v1"}, {"providers", {"A"}}, {"decided", "true"}, {"accepted", 1}});
    EXPECT_FALSE(AiConsent::I().decided());
    EXPECT_FALSE(AiConsent::I().accepted());
}

TEST_F(AiConsentTest, LoadTimesOutAfterFifteenSeconds) {
    ScriptedReply slow = ScriptedReply::json(200, kDecided);
    // Due long after the limit, so the timeout and not the reply ends the load.
    slow.delayMs = 60'000;
    server.on("GET", kPath, slow);
    auto loading = AiConsent::I().load();
    // The clock may move only once the request has reached the server.
    ASSERT_TRUE(testing_support::runLoopUntil([&] { return !server.requestsTo(kPath).empty(); }));
    // The two steps add up to 15,000 ms, a quarter of the reply's delay.
    clock.advance(14'999);
    clock.advance(1);
    EXPECT_THROW(runTask(std::move(loading)), kit::TimeoutError);
    EXPECT_EQ(AiConsent::I().version(), "");
}

TEST_F(AiConsentTest, UserSwitchDuringLoadFailsAndEnablesNothing) {
    ScriptedReply slow = ScriptedReply::json(200, kDecided);
    slow.delayMs = 1000;
    server.on("GET", kPath, slow);
    auto loading = AiConsent::I().load();
    ASSERT_TRUE(testing_support::runLoopUntil([&] { return !server.requestsTo(kPath).empty(); }));
    // The request left with u1's token, so its answer belongs to u1 and must not be applied now
    // that u2 is signed in.
    signIn("u2");
    clock.advance(1000);
    EXPECT_EQ(failureOf(std::move(loading)), "consent unavailable");
    EXPECT_FALSE(AiConsent::I().accepted());
    EXPECT_FALSE(AiConsent::I().enabled());
}

TEST_F(AiConsentTest, ConsentOfAnEarlierUserNeverEnablesTheNext) {
    loaded(kDecided);
    ASSERT_TRUE(AiConsent::I().enabled());
    // No load follows the switch, so enabled() itself has to compare the loaded user with the
    // current one. Having no user at all counts as a difference too.
    signIn("u2");
    EXPECT_FALSE(AiConsent::I().enabled());
    ImService::I().userID.reset();
    EXPECT_FALSE(AiConsent::I().enabled());
}

TEST_F(AiConsentTest, SaveSendsTheAnswerAndNeedsAnEcho) {
    // The reply has neither "decided" nor "accepted", so both can become true only through the
    // save.
    loaded({{"version", "v3"}, {"providers", {"A"}}});
    server.on("PUT", kPath, ScriptedReply::json(200, {{"version", "v3"}, {"accepted", true}}));
    runTask(AiConsent::I().save(true));
    EXPECT_TRUE(AiConsent::I().accepted());
    EXPECT_TRUE(AiConsent::I().decided());
    EXPECT_TRUE(AiConsent::I().enabled());
    // The GET of loaded() is in the same list, hence the last entry.
    const auto put = server.requestsTo(kPath).back();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.header("Authorization"), "Bearer tok-u1");
    EXPECT_EQ(put.header("Content-Type"), "application/json");
    EXPECT_EQ(put.json(), (kit::Value{{"accepted", true}, {"version", "v3"}}));
}

TEST_F(AiConsentTest, SaveFailuresLeaveTheStateAlone) {
    struct Case {
        const char *name;
        int status;
        kit::Value reply;
        std::string error;
    };
    // The loaded version is v3 and the saved answer is true; the reply must repeat both. The 500
    // case echoes them correctly and still fails, on its status.
    const Case cases[] = {
        {"other version", 200, {{"version", "v4"}, {"accepted", true}}, "consent mismatch"},
        {"other answer", 200, {{"version", "v3"}, {"accepted", false}}, "consent mismatch"},
        {"no echo", 200, kit::Value::object(), "consent mismatch"},
        {"server error", 500, {{"version", "v3"}, {"accepted", true}}, "consent not saved"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Loads an undecided state afresh, so nothing left by one case can reach the next.
        loaded({{"version", "v3"}, {"providers", {"A"}}});
        server.on("PUT", kPath, ScriptedReply::json(c.status, c.reply));
        EXPECT_EQ(failureOf(AiConsent::I().save(true)), c.error);
        EXPECT_FALSE(AiConsent::I().accepted());
        EXPECT_FALSE(AiConsent::I().decided());
    }
}

TEST_F(AiConsentTest, SaveWithoutALoadedConsentSendsNothing) {
    EXPECT_EQ(failureOf(AiConsent::I().save(true)), "consent unavailable");
    loaded({{"version", "v3"}, {"providers", {"A"}}});
    signIn("u2");
    // Forgets the GET made by loaded(), so the list stays empty unless the second save sends
    // something.
    server.clearRequests();
    EXPECT_EQ(failureOf(AiConsent::I().save(true)), "consent unavailable");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AiConsentTest, UserSwitchDuringSaveFails) {
    loaded({{"version", "v3"}, {"providers", {"A"}}});
    ScriptedReply slow = ScriptedReply::json(200, {{"version", "v3"}, {"accepted", true}});
    slow.delayMs = 1000;
    server.on("PUT", kPath, slow);
    auto saving = AiConsent::I().save(true);
    // Two requests: the GET of loaded() and the PUT now waiting for its reply.
    ASSERT_TRUE(
        testing_support::runLoopUntil([&] { return server.requestsTo(kPath).size() == 2; }));
    signIn("u2");
    clock.advance(1000);
    EXPECT_EQ(failureOf(std::move(saving)), "consent not saved");
    EXPECT_FALSE(AiConsent::I().accepted());
}

} // namespace
} // namespace sarn
