/*
 * Drives the session service through restore, sign-in, session loss, recovery and sign-out,
 * against a scripted IM core, a fake secure store and loopback servers. A test first sets the
 * stored values and the core's answers, then starts a service call, and keeps it in a shared
 * future when it must look at it half done. It moves such a call on by advancing the fake clock or
 * releasing held answers. Results are judged by the service's fields, the number of requests the
 * core received and the diagnostics events. Table tests rebuild the session service for each row,
 * because one fixture serves the whole table.
 */
#include "tests/app/session/session_fixture.h"

#include "app/services.h"
#include "app/session/session_store.h"
#include "app/translation/translation_payload.h"
#include "platform/paths.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

using namespace session_test;
using sarn::ImService;
using sarn::RestoreOutcome;
using sarn::Session;
using testing_support::FakeImCore;
using testing_support::runLoopUntil;
using testing_support::runTask;
using testing_support::ScriptedReply;

namespace {

// The core's messages may quote what it was sent; none of it may reach a log.
constexpr char kNetworkError[] =
    R"({"code":10000,"msg":"network unreachable for token secret-token-A1"})";

// Writes straight into the fake's map, so it works even while the store is set to unavailable. The
// restore tests need the three keys together: a userID stored without the other two is judged
// corrupt.
void storeSession(testing_support::FakeSecureStore &store, const QString &uid, const QString &token,
                  const QString &lang = "en") {
    store.values["userID"] = uid;
    store.values["imToken"] = token;
    store.values["lang"] = lang;
}

TEST_F(SessionTest, TheCoreKeepsItsDataAndLogsInThePrivateDataFolder) {
    signIn();
    std::optional<kit::Value> init;
    // The loop keeps the arguments of the last initSDK request. The assertion after it stops the
    // test if there was none, since the lines below dereference the optional.
    for (const auto &r : requests())
        if (r.method == "initSDK") init = kit::Value::parse(r.args);
    ASSERT_TRUE(init);
    const QString expected = platform::Paths::applicationSupport() + "/imcore/";
    EXPECT_EQ((*init)["dataDir"], expected.toStdString());
    EXPECT_EQ((*init)["logFilePath"], expected.toStdString());
    // indexOf gives -1 when the Documents path occurs nowhere in the data folder's path, so this
    // also rules out a folder nested below Documents.
    EXPECT_EQ(QString::fromStdString((*init)["dataDir"].get<std::string>())
                  .indexOf(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)),
              -1);
    const QFileInfo folder(expected);
    EXPECT_TRUE(folder.isDir());
    // The mask leaves the read and write bits of group and others, and the result must be empty.
    // Owner bits and execute bits are not part of the check.
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup |
                                      QFileDevice::WriteOther | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
}

// --- Restore ---------------------------------------------------------------------------------

TEST_F(SessionTest, RestoreDecidesByTheStoredSessionAndTheSignIn) {
    struct Case {
        const char *name;
        bool stored;
        bool corrupt;
        int loginStatus; // of the core's "login"; 0 succeeds
        const char *loginError;
        RestoreOutcome outcome;
        bool storeKept;
        const char *diag;
    };
    // The code in the core's error decides what happens to a stored session. With 10000 the
    // outcome is retry and the record stays, so a later restore can use it; with 1506 or 1501 the
    // outcome is needLogin and the record is erased. In the first two rows nothing usable is
    // stored, and they also end with an empty store.
    const Case cases[] = {
        {"none", false, false, 0, "", RestoreOutcome::needLogin, false, "restore.keychain none"},
        {"corrupt", false, true, 0, "", RestoreOutcome::needLogin, false,
         "restore.keychain corrupt"},
        {"found", true, false, 0, "", RestoreOutcome::restored, true, "restore ok"},
        {"network", true, false, 1, kNetworkError, RestoreOutcome::retry, true, "restore keep"},
        {"kicked", true, false, 1, R"({"code":1506,"msg":"kicked"})", RestoreOutcome::needLogin,
         false, "restore dead"},
        {"invalid", true, false, 1, R"({"code":1501,"msg":"bad token secret-token-A1"})",
         RestoreOutcome::needLogin, false, "restore dead"},
    };
    // The secure store outlives freshSession, so each row empties it by hand. The new mark limits
    // diagHas to events of the current row; without it, a "restore dead" from the kicked row would
    // satisfy the invalid row too.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshSession();
        markDiag();
        store.values.clear();
        if (c.stored) storeSession(store, "u1", kToken);
        // Half a record: a user id with no token beside it.
        if (c.corrupt) store.values["userID"] = "u1";
        answer("login", FakeImCore::sync, c.loginStatus, c.loginError);

        EXPECT_EQ(runTask(svc().tryRestore()), c.outcome);
        EXPECT_EQ(!store.values.empty(), c.storeKept);
        EXPECT_TRUE(diagHas(c.diag));
        EXPECT_EQ(svc().userID.has_value(), c.outcome == RestoreOutcome::restored);
        if (c.outcome == RestoreOutcome::restored) {
            EXPECT_EQ(svc().nickname, "Ann");
            EXPECT_EQ(svc().lang, "en");
        }
    }
    // The debug log is searched for the whole table, since it is cleared only in SetUp. The
    // diagnostics are searched from the newest mark, which here means the last row, whose error
    // text quotes the token.
    expectNoTokenLogged();
}

// The waits add up: reads happen at 0, 300, 1200 and 3200 ms. Advancing to 1 ms before the first
// and last re-read and then by the final millisecond pins those delays exactly.
TEST_F(SessionTest, UnavailableStoreIsReadAgainAfter300900And2000MsThenGivesRetry) {
    store.unavailable = true;
    kit::SharedFuture<RestoreOutcome> restore(svc().tryRestore());
    // Lets the first read take place without moving the clock, so the 300 ms still start from
    // zero.
    testing_support::FakeClock::flush();
    auto reads = [&] {
        return std::count(store.calls.begin(), store.calls.end(), std::string("read:userID"));
    };
    EXPECT_EQ(reads(), 1);
    clock.advance(299);
    EXPECT_EQ(reads(), 1);
    clock.advance(1);
    EXPECT_EQ(reads(), 2);
    clock.advance(900);
    EXPECT_EQ(reads(), 3);
    clock.advance(1999);
    EXPECT_FALSE(restore.isCompleted());
    clock.advance(1);
    ASSERT_TRUE(restore.isCompleted());
    EXPECT_EQ(reads(), 4);
    EXPECT_EQ(runTask(restore.get()), RestoreOutcome::retry);
    const auto lines = diagLines();
    // rfind with position 0 is a prefix test, so the detail after "keychain:" may be anything. Of
    // the four failed reads, the first three are recorded as unavailable and the last as
    // unavailable_final.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) {
                                return l.rfind("restore.keychain unavailable keychain:", 0) == 0;
                            }),
              3);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) {
                                return l.rfind("restore.keychain unavailable_final keychain:", 0) ==
                                       0;
                            }),
              1);
    // An unreadable store says nothing about the session, so the core must not be asked to sign
    // in.
    EXPECT_EQ(count("login"), 0);
}

TEST_F(SessionTest, StoreThatBecomesReadableAtTheSecondReReadRestores) {
    store.unavailable = true;
    storeSession(store, "u1", kToken);
    kit::SharedFuture<RestoreOutcome> restore(svc().tryRestore());
    // Uses up the re-read at 300 ms while the store still fails. The store then opens before the
    // next one, due 900 ms later, and that read finds the session.
    clock.advance(300);
    store.unavailable = false;
    clock.advance(900);
    ASSERT_TRUE(runLoopUntil([&] { return restore.isCompleted(); }));
    EXPECT_EQ(runTask(restore.get()), RestoreOutcome::restored);
    EXPECT_EQ(svc().userID, std::optional<QString>("u1"));
}

TEST_F(SessionTest, ConcurrentRestoresShareOneRestore) {
    storeSession(store, "u1", kToken);
    // Holding the login answer back keeps the first restore unfinished, so the second call really
    // overlaps it. With an immediate answer the first could be over before the second began.
    answer("login", FakeImCore::deferred, 0, "null");
    kit::SharedFuture<RestoreOutcome> a(svc().tryRestore());
    kit::SharedFuture<RestoreOutcome> b(svc().tryRestore());
    ASSERT_TRUE(runLoopUntil([&] { return count("login") == 1; }));
    fake->releaseDeferred();
    ASSERT_TRUE(runLoopUntil([&] { return a.isCompleted() && b.isCompleted(); }));
    EXPECT_EQ(runTask(a.get()), RestoreOutcome::restored);
    EXPECT_EQ(runTask(b.get()), RestoreOutcome::restored);
    EXPECT_EQ(count("login"), 1);
    // Once it ended, a new call restores again.
    answer("login", FakeImCore::sync, 0, "null");
    // The count reaches 2 because the fixture keeps earlier requests when an answer is replaced,
    // so the shared login from above is still included.
    EXPECT_EQ(runTask(svc().tryRestore()), RestoreOutcome::restored);
    EXPECT_EQ(count("login"), 2);
}

// --- Sign-in ---------------------------------------------------------------------------------

TEST_F(SessionTest, SameSessionSharesTheSignInAnotherWaitsForIt) {
    answer("login", FakeImCore::deferred, 0, "null");
    kit::SharedFuture<> a(svc().login(Session{"u1", kToken}, "en"));
    kit::SharedFuture<> b(svc().login(Session{"u1", kToken}, "en"));
    kit::SharedFuture<> c(svc().login(Session{"u2", kTokenB}, "th"));
    ASSERT_TRUE(runLoopUntil([&] { return count("login") == 1; }));
    // Gives the third call a chance to run before the count is read; otherwise a login sent too
    // early could go unnoticed.
    testing_support::FakeClock::flush();
    EXPECT_EQ(count("login"), 1) << "the other user's sign-in must wait";
    fake->releaseDeferred();
    ASSERT_TRUE(runLoopUntil([&] { return a.isCompleted() && b.isCompleted(); }));
    // The u2 login reaches the core once the first has ended. Its answer is held back as well,
    // hence the second release.
    ASSERT_TRUE(runLoopUntil([&] { return count("login") == 2; }));
    fake->releaseDeferred();
    ASSERT_TRUE(runLoopUntil([&] { return c.isCompleted(); }));
    runTask(c.get());
    EXPECT_EQ(svc().userID, std::optional<QString>("u2"));
    EXPECT_EQ(svc().lang, "th");
    EXPECT_FALSE(svc()._loginInFlight());
}

// The retry is bounded at one. In the row "second fails" both logins get 10102: the first leads to
// a logout and another login, the second ends in an exception, giving 2 logins and 1 logout. Code
// 1501 is not retried, so it gives 1 login and no logout.
TEST_F(SessionTest, CoreError10102ResetsTheCoreAndSignsInOnceMore) {
    struct Case {
        const char *name;
        std::vector<std::pair<int, std::string>> answers;
        bool succeeds;
        int logins;
    };
    const Case cases[] = {
        {"second succeeds", {{1, R"({"code":10102,"msg":"repeat"})"}, {0, "null"}}, true, 2},
        {"second fails",
         {{1, R"({"code":10102,"msg":"repeat"})"}, {1, R"({"code":10102,"msg":"again"})"}},
         false,
         2},
        {"other code", {{1, R"({"code":1501,"msg":"bad"})"}}, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshSession();
        // Drops the recorded requests, so the login and logout counts below start from zero in
        // each row.
        resetCore();
        markDiag();
        answer("login", FakeImCore::sync, c.answers[0].first, c.answers[0].second);
        // Later answers are queued directly on the fake. Calling answer again would reset the
        // script and replace the first answer instead of following it.
        for (std::size_t i = 1; i < c.answers.size(); ++i)
            fake->script("login", FakeImCore::sync, c.answers[i].first, c.answers[i].second);
        bool ok = true;
        try {
            signIn();
        } catch (const kit::PlatformException &) {
            ok = false;
        }
        EXPECT_EQ(ok, c.succeeds);
        EXPECT_EQ(count("login"), c.logins);
        EXPECT_EQ(count("logout"), c.logins - 1);
        EXPECT_EQ(diagHas("login.sdk repeat"), c.logins == 2);
        EXPECT_EQ(diagHas("login.sdk fail"), !c.succeeds);
        EXPECT_EQ(svc().userID.has_value(), c.succeeds);
    }
}

TEST_F(SessionTest, CoreSignedInForAnotherSessionIsSignedOutFirst) {
    struct Case {
        const char *status;
        int logouts;
    };
    // Of these three statuses, "3" alone leads to a logout before the login; "1" and "null" go
    // ahead without one.
    for (const Case c : {Case{"1", 0}, Case{"3", 1}, Case{"null", 0}}) {
        SCOPED_TRACE(c.status);
        freshSession();
        resetCore();
        answer("getLoginStatus", FakeImCore::sync, 0, c.status);
        signIn();
        // The API layer reads the status once more itself; only the reset signs out.
        EXPECT_EQ(count("logout"), c.logouts);
    }
}

TEST_F(SessionTest, FailingProfileReadSignsInAndReadsItAgainLater) {
    // A failing profile request must not fail the sign-in: the user id is set and the nickname
    // stays empty until a later read succeeds.
    answer("getSelfUserInfo", FakeImCore::sync, 1, R"({"code":500,"msg":"x"})");
    signIn();
    EXPECT_EQ(svc().userID, std::optional<QString>("u1"));
    EXPECT_EQ(svc().nickname, "");
    EXPECT_TRUE(diagHas("login.sdk ok_noprofile"));
    answer("getSelfUserInfo", FakeImCore::sync, 0,
           asJsonText(R"({"userID":"u1","nickname":"Ann","faceURL":"https://f/a.png"})"));
    runTask(svc().wake(0));
    testing_support::FakeClock::flush();
    // The profile may arrive after wake has returned, so the loop runs until the nickname changes
    // instead of checking it once.
    ASSERT_TRUE(runLoopUntil([&] { return svc().nickname == "Ann"; }));
    EXPECT_EQ(svc().faceURL, "https://f/a.png");
    EXPECT_TRUE(diagHas("login.profile ok"));
    const auto setSelf = count("setSelfInfo");
    EXPECT_GE(setSelf, 1);
}

TEST_F(SessionTest, FailedSignInAsAnotherUserLeavesTheAppSignedOut) {
    signIn();
    chatcore::ConversationInfo conv;
    // Fills the first user's conversations, translations and seen ids, so the empty checks after
    // the failed sign-in prove that they were cleared and not just never set.
    conv.conversationID = "si_u1_u9";
    svc().replaceConversations({conv});
    // A translation and a remembered id of the first user.
    svc()._onMessage(
        custom("t1", "u9", R"({"type":"translation","origin":"s9","translations":{"en":"x"}})"));
    svc()._onMessage(message("m1", "u9"));
    ASSERT_EQ(svc().translations.size(), 1u);

    answer("login", FakeImCore::sync, 1, R"({"code":1501,"msg":"bad token"})");
    EXPECT_THROW(signIn("u2", kTokenB), kit::PlatformException);
    EXPECT_FALSE(svc().userID.has_value());
    EXPECT_TRUE(svc().imToken.isEmpty());
    EXPECT_TRUE(svc().conversations.empty());
    EXPECT_EQ(svc().translations.size(), 0u);
    EXPECT_TRUE(svc()._seenList().empty());
    // Signed out, nothing is left to recover or to wake.
    runTask(svc().recoverIfNeeded());
    // One login for u1 and the failed one for u2. A third would mean that recovery ran with nobody
    // signed in.
    EXPECT_EQ(count("login"), 2);
    expectNoTokenLogged();
}

// Counterpart of the failed switch to another user: signing in again under the same id must not
// clear the remembered message ids.
TEST_F(SessionTest, SignInAsTheSameUserKeepsTheState) {
    signIn();
    svc()._onMessage(message("m1", "u9"));
    signIn();
    EXPECT_EQ(svc()._seenList().size(), 1u);
}

// --- Lost session and recovery ---------------------------------------------------------------

TEST_F(SessionTest, LostSessionIsJudgedByTheTokenProbe) {
    struct Case {
        const char *reason;
        int probeCode; // -1: the probe cannot be reached
        std::optional<QString> lostReason;
        bool retriesAfter10s;
    };
    // A probe answer of 1501 or 1506 confirms the loss, and the callback's reason is kept. When
    // the probe fails, "kicked" and "expired" still count as lost, while "invalid" is doubted and
    // the sign-in retried. Code 1504 leads to a retry even for "kicked".
    const Case cases[] = {
        {"kicked", 1506, QString("kicked"), false},   {"expired", 1501, QString("expired"), false},
        {"invalid", 1501, QString("invalid"), false}, {"expired", -1, QString("expired"), false},
        {"kicked", -1, QString("kicked"), false},     {"invalid", -1, std::nullopt, true},
        {"kicked", 1504, std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.reason) + " " + std::to_string(c.probeCode));
        freshSession();
        resetCore();
        markDiag();
        signIn();
        if (c.probeCode >= 0) {
            imRest.on("POST", "/user/get_users_info",
                      ScriptedReply::json(200, {{"errCode", c.probeCode}}));
        } else {
            // An unreachable probe is played by a 502 with an HTML body, so the reply carries no
            // errCode to judge by.
            imRest.on("POST", "/user/get_users_info", ScriptedReply::text(502, "<html>"));
        }
        const int loginsBefore = count("login");
        kit::SharedFuture<> lost(svc()._onSdkLost(c.reason));
        ASSERT_TRUE(runLoopUntil([&] { return lost.isCompleted(); }));
        EXPECT_EQ(svc().lostReason.value(), c.lostReason);
        EXPECT_TRUE(diagHas(std::string("lost callback ") + c.reason));
        EXPECT_TRUE(svc().userID.has_value()) << "the session ends only through logout";
        if (c.retriesAfter10s) {
            EXPECT_EQ(svc().connState, sarn::ConnState::failed);
            clock.advance(9'999);
            EXPECT_EQ(count("login"), loginsBefore);
            clock.advance(1);
            ASSERT_TRUE(runLoopUntil([&] { return count("login") == loginsBefore + 1; }));
        }
        // Moves well past the retry delays, so a timer left by this row cannot add a login to the
        // next one.
        clock.advance(100'000);
    }
    expectNoTokenLogged();
}

// With errCode 0 the token is still good, so the service signs in again by itself. Every attempt
// fails here: one at once, then at 5, 15, 35 and 75 s counted from the first, five in total. The
// ten minutes that follow must add none.
TEST_F(SessionTest, ValidProbeRecoversAtOnceThenAfter5_10_20And40SecondsThenStops) {
    signIn();
    imRest.on("POST", "/user/get_users_info", ScriptedReply::json(200, {{"errCode", 0}}));
    answer("login", FakeImCore::sync, 1, kNetworkError);
    const int base = count("login");
    kit::SharedFuture<> lost(svc()._onSdkLost("kicked"));
    ASSERT_TRUE(runLoopUntil([&] { return lost.isCompleted(); }));
    EXPECT_EQ(count("login"), base + 1);
    const std::int64_t delays[] = {5'000, 10'000, 20'000, 40'000};
    int expected = base + 1;
    for (const auto d : delays) {
        SCOPED_TRACE(d);
        // Stopping 1 ms short shows that the attempt does not come early, and the last millisecond
        // that it is not late.
        clock.advance(d - 1);
        EXPECT_EQ(count("login"), expected);
        clock.advance(1);
        ++expected;
        EXPECT_EQ(count("login"), expected);
    }
    clock.advance(10 * 60'000);
    EXPECT_EQ(count("login"), expected);
    // Running out of attempts over a network error does not mark the session as lost, which is why
    // wake can start over.
    EXPECT_FALSE(svc().lostReason.value().has_value());
    for (const char *line : {"lost callback kicked", "lost verdict valid", "recover fail"})
        EXPECT_TRUE(diagHas(line)) << line;
    // wake starts again at attempt 0.
    runTask(svc().wake(0));
    ASSERT_TRUE(runLoopUntil([&] { return count("login") == expected + 1; }));
    expectNoTokenLogged();
}

TEST_F(SessionTest, LostEventDuringSignInIsRecordedAndIgnored) {
    signIn();
    answer("login", FakeImCore::deferred, 0, "null");
    kit::SharedFuture<> signing(svc().login(Session{"u1", kToken}, "en"));
    ASSERT_TRUE(svc()._loginInFlight());
    runTask(svc()._onSdkLost("kicked"));
    EXPECT_TRUE(diagHas("lost ignored_during_login kicked"));
    // No request reached the IM server, so the event was dropped before the token probe.
    EXPECT_TRUE(imRest.requests().empty());
    // The login must have reached the core before its answer can be released. Releasing it lets
    // the sign-in finish inside the test.
    ASSERT_TRUE(runLoopUntil([&] { return count("login") == 2; }));
    fake->releaseDeferred();
    ASSERT_TRUE(runLoopUntil([&] { return signing.isCompleted(); }));
}

TEST_F(SessionTest, ConnectingAfterBeingOnlineShowsConnectedAfter10Seconds) {
    svc()._setConn(sarn::ConnState::connecting);
    svc().wasOnline = true;
    svc()._setConn(sarn::ConnState::connected);
    // A drop after having been online starts a 10 s wait, during which connecting is shown; then
    // the state turns to connected without another event.
    svc()._setConn(sarn::ConnState::connecting);
    clock.advance(9'999);
    EXPECT_EQ(svc().connState, sarn::ConnState::connecting);
    clock.advance(1);
    EXPECT_EQ(svc().connState, sarn::ConnState::connected);

    svc()._setConn(sarn::ConnState::connecting);
    svc()._setConn(sarn::ConnState::failed);
    // Twice the wait: the one begun by the last connecting must not turn failed into connected
    // when its 10 s are over.
    clock.advance(20'000);
    EXPECT_EQ(svc().connState, sarn::ConnState::failed);
}

TEST_F(SessionTest, WakeNudgesTheNetworkAfter20SecondsAway) {
    struct Case {
        bool signedIn;
        std::int64_t away;
        int nudges;
    };
    // The limit is inclusive: 19,999 ms away sends nothing and 20,000 ms sends one nudge. Signed
    // out, even 60 s sends none.
    const Case cases[] = {{true, 19'999, 0}, {true, 20'000, 1}, {false, 60'000, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.away);
        freshSession();
        resetCore();
        if (c.signedIn) signIn();
        runTask(svc().wake(c.away));
        EXPECT_EQ(count("networkStatusChanged"), c.nudges);
    }
}

// --- Sign-out --------------------------------------------------------------------------------

kit::Task<> recordHook(std::vector<std::string> *order, std::string name, bool fail) {
    // The name is noted before the throw, so a failing hook still shows in the order. As co_return
    // makes this a coroutine, the exception goes to the task and does not leave the call itself.
    order->push_back(name);
    if (fail) throw kit::StateError("hook failed");
    co_return;
}

TEST_F(SessionTest, LogoutRunsTheHooksInOrderAndClearsTheSession) {
    storeSession(store, "u1", kToken);
    signIn();
    side.on("POST", "/v1/push/unregister", ScriptedReply::json(200, kit::Value::object()));
    std::vector<std::string> order;
    // The first hook fails on purpose: the second must still run and the rest of the sign-out must
    // still clear the session.
    svc().signOutHooks.push_back([&order] { return recordHook(&order, "first", true); });
    svc().signOutHooks.push_back([&order] { return recordHook(&order, "second", false); });
    chatcore::ConversationInfo conv;
    conv.conversationID = "c";
    svc().replaceConversations({conv});
    sarn::OpenRouter::I().homeReady = true;
    svc()._onMessage(message("m1", "u9"));
    int notified = 0;
    svc().addListener([&] { ++notified; });

    runTask(svc().logout());
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(svc().userID.has_value());
    EXPECT_TRUE(svc().imToken.isEmpty());
    EXPECT_TRUE(store.values.empty());
    EXPECT_TRUE(svc().conversations.empty());
    EXPECT_FALSE(sarn::OpenRouter::I().homeReady);
    EXPECT_TRUE(svc()._seenList().empty());
    EXPECT_EQ(svc().nickname, "Ann") << "kept until the next sign-in";
    EXPECT_GE(notified, 1);
    EXPECT_EQ(count("logout"), 1);
    testing_support::FakeClock::flush();
    EXPECT_GE(count("setAppBadge"), 1);
    EXPECT_TRUE(diagHas("logout ok"));

    // The unregister request may still be under way when logout returns. It has to arrive before
    // the recorded requests are cleared, or it would be counted against the second logout.
    ASSERT_TRUE(runLoopUntil([&] { return side.requestsTo("/v1/push/unregister").size() == 1; }));
    // Signed out: the same again skips push unregistering and still clears.
    side.clearRequests();
    runTask(svc().logout());
    testing_support::FakeClock::flush();
    EXPECT_TRUE(side.requestsTo("/v1/push/unregister").empty());
    // Two hooks over two logouts: they run even when nobody is signed in.
    EXPECT_EQ(order.size(), 4u);
    expectNoTokenLogged();
}

TEST_F(SessionTest, NextSignInWaitsForTheCoreSignOut) {
    signIn();
    answer("logout", FakeImCore::deferred, 0, "null");
    // logout completes although the core has not answered its sign-out yet. The wait falls on the
    // next login, whose request is held until that answer comes.
    runTask(svc().logout());
    kit::SharedFuture<> again(svc().login(Session{"u1", kToken}, "en"));
    testing_support::FakeClock::flush();
    EXPECT_EQ(count("login"), 1);
    fake->releaseDeferred();
    ASSERT_TRUE(runLoopUntil([&] { return again.isCompleted(); }));
    EXPECT_EQ(count("login"), 2);
}

TEST_F(SessionTest, CoreSignOutIsLimitedTo10Seconds) {
    signIn();
    answer("logout", FakeImCore::deferred, 0, "null");
    runTask(svc().logout());
    kit::SharedFuture<> again(svc().login(Session{"u1", kToken}, "en"));
    // The answer stays held, so time alone can free the waiting login: still one login at 9,999
    // ms, the second after 10,000.
    clock.advance(9'999);
    EXPECT_EQ(count("login"), 1);
    clock.advance(1);
    ASSERT_TRUE(runLoopUntil([&] { return again.isCompleted(); }));
    EXPECT_EQ(count("login"), 2);
    // The core's late answer is dropped.
    fake->releaseDeferred();
    // Waits until the fake has no payload outstanding, so the user id is checked after the late
    // answer was handled. It belongs to the earlier sign-out and must not end the new session.
    ASSERT_TRUE(runLoopUntil([&] { return fake->outstandingPayloads() == 0; }));
    EXPECT_EQ(svc().userID, std::optional<QString>("u1"));
}

} // namespace
