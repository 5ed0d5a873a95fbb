/*
 * Checks start-up from the order of its steps to the first screens, on fake time, preferences and
 * secure storage. Recorded steps go into runStartup and their log is compared with the expected
 * order, while the self-test and the instance lock run for real on files. The splash tests supply
 * their own routes and restore outcomes and move the clock to the millisecond at which the screen
 * should change. The shell tests build a full App and follow its navigator. Services are
 * process-wide, so the fixture drops them before and after each test.
 */
#include "app/services.h"
#include "app/desktop/desktop_self_test.h"
#include "app/desktop/single_instance.h"
#include "app/l10n/l10n.h"
#include "app/pages/app_shell.h"
#include "app/account/login_page.h"
#include "app/pages/splash_page.h"
#include "app/pages/startup.h"
#include "app/session/im_service.h"
#include "kit/ui/navigator.h"
#include "testing/fake_clock.h"
#include "testing/fake_prefs.h"
#include "testing/fake_secure_store.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using sarn::RestoreOutcome;
using testing_support::FakeClock;
using testing_support::runLoopUntil;
using testing_support::runTask;

namespace {

// --- Start-up order --------------------------------------------------------------------------

kit::Task<> note(std::vector<std::string> *log, std::string what) {
    // The entry is written when the coroutine body runs, so the log shows the order in which steps
    // ran, not the order in which they were created. Taking the name by value keeps it alive in
    // the coroutine frame.
    log->push_back(std::move(what));
    co_return;
}

// Like note(), but with a result, for the two steps whose answer decides whether start-up goes on.
kit::Task<bool> answer(std::vector<std::string> *log, std::string what, bool value) {
    log->push_back(std::move(what));
    co_return value;
}

// Every step records its name; the self-test and the instance lock answer as told.
sarn::StartupSteps recordingSteps(std::vector<std::string> *log, bool selfTest = false,
                                  bool holder = true) {
    sarn::StartupSteps s;
    // Builds a step from a name. The inner lambda copies both the pointer and the name, so it can
    // outlive this function; the log itself must outlive the steps.
    auto step = [log](std::string name) { return [log, name] { return note(log, name); }; };
    s.ensureBinding = [log] { log->push_back("binding"); };
    s.selfTest = [log, selfTest](QStringList) { return answer(log, "selftest", selfTest); };
    s.loadDiag = step("diag");
    s.loadFlags = step("flags");
    s.initTransPrefs = step("transprefs");
    s.initSoundPrefs = step("soundprefs");
    s.initL10n = step("l10n");
    s.cleanOldFiles = step("cleanold");
    s.clearDrafts = step("hook:drafts");
    s.detachDesktop = step("hook:desktop");
    s.registerLicenses = [log] { log->push_back("licenses"); };
    // The callback for showing the window is accepted and dropped, so "show" does not appear in
    // these logs.
    s.acquireInstance = [log, holder](std::function<void()>) {
        return answer(log, "acquire", holder);
    };
    s.showWindow = step("show");
    s.releaseInstance = step("release");
    // Only records the code and then returns, so runStartup has to stop by itself after calling
    // it.
    s.exit = [log](int code) { log->push_back("exit:" + std::to_string(code)); };
    s.initWindow = step("window");
    s.initDesktop = step("desktop");
    // Runs the quit action straight away instead of keeping it, which puts whatever the action
    // does into the log directly after "quitaction".
    s.setQuitAction = [log](std::function<kit::Task<>()> action) {
        log->push_back("quitaction");
        runTask(action());
    };
    s.runApp = [log] { log->push_back("app"); };
    return s;
}

// The clock is declared first and so is destroyed last, after the fakes.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Services go before the fakes are installed, so new ones are created with the fakes in
        // place.
        sarn::Services::I().dropAll();
        store.install();
        prefs.install();
    }
    void TearDown() override {
        // Lets pending timers fire while the services they may use still exist.
        clock.advance(60'000);
        sarn::Services::I().dropAll();
    }
    FakeClock clock;
    testing_support::FakeSecureStore store;
    testing_support::FakePrefs prefs;
};

TEST_F(StartupTest, StepsRunInOrderAndSignOutHooksRunDraftsThenDesktop) {
    std::vector<std::string> log;
    runTask(sarn::runStartup({}, recordingSteps(&log)));
    // "release" belongs to the quit action, which the recorded step runs at once; in this log it
    // does not mean that start-up gives up the lock.
    const std::vector<std::string> expected = {
        "binding",  "selftest", "diag",   "flags",   "transprefs", "soundprefs", "l10n", "cleanold",
        "licenses", "acquire",  "window", "desktop", "quitaction", "release",    "app"};
    EXPECT_EQ(log, expected);
    // Start-up itself registers the two hooks. The logout below proves their order: drafts are
    // cleared before the desktop is detached.
    ASSERT_EQ(sarn::ImService::I().signOutHooks.size(), 2u);

    log.clear();
    runTask(sarn::ImService::I().logout());
    FakeClock::flush();
    EXPECT_EQ(log, (std::vector<std::string>{"hook:drafts", "hook:desktop"}));
}

TEST_F(StartupTest, SelfTestAndASecondInstanceEndStartUpEarly) {
    struct Case {
        const char *name;
        bool selfTest;
        bool holder;
        std::vector<std::string> expected;
    };
    // The self-test case ends before the lock, so its holder value plays no part. A second
    // instance goes through the preparation, fails to acquire, exits with 0 and opens neither
    // window nor app.
    const Case cases[] = {
        {"self-test", true, true, {"binding", "selftest"}},
        {"second instance",
         false,
         false,
         {"binding", "selftest", "diag", "flags", "transprefs", "soundprefs", "l10n", "cleanold",
          "licenses", "acquire", "exit:0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with new services, so sign-out hooks do not pile up from one run to the
        // next.
        sarn::Services::I().dropAll();
        std::vector<std::string> log;
        runTask(sarn::runStartup({}, recordingSteps(&log, c.selfTest, c.holder)));
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(StartupTest, SelfTestArgumentWritesTheResultAndExitsWithZero) {
    QTemporaryDir dir;
    const QString path = dir.filePath("result.json");
    std::vector<int> exits;
    // desktopExit() returns a reference to the exit function, so it can be swapped here and must
    // be put back.
    auto previous = sarn::desktopExit();
    sarn::desktopExit() = [&exits](int code) { exits.push_back(code); };
    // Without the self-test argument the call returns false and touches nothing, which lets a
    // normal start continue.
    EXPECT_FALSE(runTask(sarn::runDesktopSelfTest({"--other", "x"})));
    EXPECT_TRUE(exits.empty());
    // The argument is found behind another one, and the text after the equals sign is the output
    // path.
    runTask(sarn::runDesktopSelfTest({"--a", "--selftest-notify=" + path}));
    // Restored before the first ASSERT, since an early return would leave a function that refers
    // to the local exits vector.
    sarn::desktopExit() = previous;
    EXPECT_EQ(exits, std::vector<int>{0});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kit::Value::parse(f.readAll().toStdString()).is_object());
}

TEST_F(StartupTest, SecondStartTellsTheRunningInstanceToShow) {
    int shown = 0;
    // A lock file left by an earlier run would change the first acquire.
    QFile::remove(sarn::SingleInstance::lockPath());
    EXPECT_TRUE(runTask(sarn::SingleInstance::acquire([&] { ++shown; })));
    ASSERT_TRUE(QFile::exists(sarn::SingleInstance::lockPath()));
    // Both instances live in this process and share one event loop. The call is therefore started
    // without blocking, and the loop below lets the first instance answer it.
    kit::SharedFuture<bool> second(sarn::SingleInstance::acquire([] {}));
    // Waits for both effects: the second call has its answer and the first instance was asked to
    // show itself.
    ASSERT_TRUE(runLoopUntil([&] { return second.isCompleted() && shown == 1; }));
    EXPECT_FALSE(runTask(second.get()));
    runTask(sarn::SingleInstance::release());
    EXPECT_FALSE(QFile::exists(sarn::SingleInstance::lockPath()));

    // A stale lock whose port no one listens on is taken over.
    QFile f(sarn::SingleInstance::lockPath());
    // The lock file holds a port number as text. This one is a closed port, so nobody answers and
    // the lock counts as stale.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(testing_support::LoopbackServer::closedPort()));
    f.close();
    kit::SharedFuture<bool> third(sarn::SingleInstance::acquire([] {}));
    ASSERT_TRUE(runLoopUntil([&] { return third.isCompleted(); }));
    EXPECT_TRUE(runTask(third.get()));
    runTask(sarn::SingleInstance::release());
}

// --- Splash ----------------------------------------------------------------------------------

kit::Task<RestoreOutcome> awaitOutcome(kit::Completer<RestoreOutcome> c) {
    // The completer is a copy that shares its completion with the one in the timer, so completing
    // that one resumes this wait.
    RestoreOutcome o = co_await c;
    co_return o;
}

// A coroutine because the route is awaited; it finishes at once with a label that can be
// recognised by its object name.
kit::Task<QWidget *> homeStandIn() {
    auto *w = new QLabel("home");
    w->setObjectName("HomeStandIn");
    co_return w;
}

// Replaces the screens around the splash with named labels and takes the restore outcomes from
// plan, which a test must fill before showSplash().
class SplashTest : public StartupTest {
protected:
    // A splash whose restores end after the given times, each with its outcome.
    sarn::Splash *showSplash() {
        sarn::Splash::Routes r;
        r.restore = [this] {
            ++restores;
            kit::Completer<RestoreOutcome> c;
            // The first restore uses entry 0, and later ones stay on the last entry once the plan
            // runs out: with two entries, a third restore takes index 1 again. An empty plan makes
            // at() throw.
            const auto [ms, outcome] =
                plan.at(std::min<std::size_t>(restores - 1, plan.size() - 1));
            // The handle is kept in the fixture so that the timer outlives this lambda. The
            // outcome is captured under its own name because a structured binding cannot be
            // captured directly in C++17.
            timers.push_back(
                clock.oneShot(ms, [c, outcome = outcome]() mutable { c.complete(outcome); }));
            return awaitOutcome(c);
        };
        r.afterSignIn = homeStandIn;
        r.login = [] {
            auto *w = new QLabel("login");
            w->setObjectName("LoginStandIn");
            return static_cast<QWidget *>(w);
        };
        auto *splash = new sarn::Splash(r);
        // Launched and not awaited, so the test keeps control while the splash is on screen.
        kit::launch(nav.push(splash), "splash");
        FakeClock::flush();
        return splash;
    }
    // Gives an empty name when the navigator has no page, so comparisons fail cleanly instead of
    // reading a null pointer.
    QString top() { return nav.top() ? nav.top()->objectName() : QString(); }

    kit::Navigator nav;
    std::vector<std::pair<std::int64_t, RestoreOutcome>> plan;
    std::vector<kit::TimerPtr> timers;
    int restores = 0;
};

// The splash leaves at the later of 1,400 ms and the end of the restore: a restore of 300 ms waits
// until 1,400, one of 2,000 leaves at 2,000. Needing a sign-in changes the destination but not the
// timing.
TEST_F(SplashTest, LeavesAt1400MsAtTheEarliestAndAtOnceAfterASlowRestore) {
    struct Case {
        std::int64_t restoreMs;
        RestoreOutcome outcome;
        std::int64_t leavesAt;
        const char *next;
    };
    const Case cases[] = {
        {300, RestoreOutcome::restored, 1'400, "HomeStandIn"},
        {2'000, RestoreOutcome::restored, 2'000, "HomeStandIn"},
        {300, RestoreOutcome::needLogin, 1'400, "LoginStandIn"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.restoreMs);
        plan = {{c.restoreMs, c.outcome}};
        nav.popUntilFirst();
        // Puts a blank page over the last case's end screen, so a leftover "HomeStandIn" cannot
        // pass for the new result. In the first case the navigator is still empty.
        if (nav.top()) nav.replace(new QWidget());
        showSplash();
        // One millisecond before the expected time the splash must still be on top; the next step
        // reaches it.
        clock.advance(c.leavesAt - 1);
        EXPECT_EQ(top(), "Splash");
        clock.advance(1);
        EXPECT_EQ(top(), c.next);
        clock.advance(1'000);
    }
}

TEST_F(SplashTest, RetryShowsTheChoiceAndStartsANewRestoreWithANewMinimum) {
    plan = {{500, RestoreOutcome::retry}, {100, RestoreOutcome::restored}};
    auto *splash = showSplash();
    // The choice appears as soon as the restore fails at 500 ms; the minimum of 1,400 ms applies
    // to leaving the splash, not to this message.
    clock.advance(500);
    ASSERT_EQ(top(), "Splash");
    EXPECT_TRUE(splash->failed());
    auto *message = splash->findChild<QLabel *>("SplashMessage");
    auto *retry = splash->findChild<QPushButton *>("SplashRetry");
    auto *relogin = splash->findChild<QPushButton *>("SplashRelogin");
    ASSERT_TRUE(message && retry && relogin);
    EXPECT_FALSE(message->isHidden());
    EXPECT_EQ(message->text(), "暂时无法恢复登录，请检查网络后重试");
    EXPECT_EQ(retry->text(), "重试");
    EXPECT_EQ(relogin->text(), "重新登录");
    clock.advance(5'000);
    EXPECT_EQ(top(), "Splash") << "the choice waits for the user";

    retry->click();
    EXPECT_FALSE(splash->failed());
    EXPECT_EQ(restores, 2);
    // The second restore ends after 100 ms, but the minimum counts again from the click, so the
    // splash stays for another 1,400 ms.
    clock.advance(1'399);
    EXPECT_EQ(top(), "Splash");
    clock.advance(1);
    EXPECT_EQ(top(), "HomeStandIn");
}

TEST_F(SplashTest, SignInAgainReplacesTheSplashByTheSignInScreen) {
    plan = {{100, RestoreOutcome::retry}};
    auto *splash = showSplash();
    clock.advance(100);
    splash->findChild<QPushButton *>("SplashRelogin")->click();
    FakeClock::flush();
    EXPECT_EQ(top(), "LoginStandIn");
    // Signing in again goes straight to the other screen without trying another restore.
    EXPECT_EQ(restores, 1);
}

TEST(CometPainter, HeadFollowsProgressAndDrawsOnlyInsideTheFlight) {
    EXPECT_DOUBLE_EQ(sarn::CometPainter::headOf(0.5), 0.66);
    QImage image(200, 100, QImage::Format_ARGB32);
    // At both ends of the progress the comet lies outside its flight and must leave the picture
    // untouched.
    for (double p : {0.0, 1.0}) {
        image.fill(Qt::black);
        QPainter painter(&image);
        sarn::CometPainter(p).paint(painter, QSizeF(200, 100));
        // Painting has to end before the image is read or compared.
        painter.end();
        EXPECT_EQ(image, [] {
            QImage black(200, 100, QImage::Format_ARGB32);
            black.fill(Qt::black);
            return black;
        }()) << p;
    }
    image.fill(Qt::black);
    QPainter painter(&image);
    sarn::CometPainter(0.5).paint(painter, QSizeF(200, 100));
    painter.end();
    // The head at s = 0.66 of the curve, drawn white.
    bool white = false;
    // Stops at the first pure white pixel; its position is not checked.
    for (int y = 0; y < 100 && !white; ++y)
        for (int x = 0; x < 200 && !white; ++x)
            white = image.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);
}

// --- App shell -------------------------------------------------------------------------------

TEST_F(StartupTest, AppShowsTheSplashThenTheSignInScreenForANewUser) {
    sarn::App app;
    app.resize(900, 640);
    app.show();
    FakeClock::flush();
    EXPECT_EQ(app.windowTitle(), "Sarn Me");
    ASSERT_NE(app.navigator(), nullptr);
    EXPECT_EQ(app.navigator()->top()->objectName(), "Splash");
    clock.advance(700);
    app.grab().save(QDir::temp().filePath("sarn_h12_splash.png"));
    // Fake time moves in steps of 100 ms with the event loop running in between, so timers and
    // real events can take turns. The null check covers a moment with no page on top.
    ASSERT_TRUE(runLoopUntil([&] {
        clock.advance(100);
        return app.navigator()->top() && app.navigator()->top()->objectName() == "LoginPage";
    }));
    clock.advance(400);
    app.grab().save(QDir::temp().filePath("sarn_h12_login.png"));
    EXPECT_NE(app.navigator()->top()->findChild<QPushButton *>("LoginButton"), nullptr);
}

TEST_F(StartupTest, ALanguageSwitchRebuildsTheScreensFromTheSplash) {
    // The language preference is process-wide, so it is remembered here and put back at the end.
    const QString before = sarn::L10n::I().pref();
    sarn::App app;
    app.resize(900, 640);
    app.show();
    FakeClock::flush();
    // A QPointer becomes null when its object is deleted, which is how the test later sees that
    // the old navigator is gone.
    QPointer<kit::Navigator> first = app.navigator();
    ASSERT_NE(first, nullptr);
    // A page above the splash, so that a rebuild can be told from a screen that merely stayed
    // where it was.
    auto *elsewhere = new QWidget();
    elsewhere->setObjectName("Elsewhere");
    kit::launch(first->push(elsewhere), "a later screen");
    FakeClock::flush();
    ASSERT_EQ(first->top()->objectName(), "Elsewhere");

    // Picks a language that differs from the current one, as setting the same one would give no
    // switch to observe.
    const QString other = sarn::L10n::I().code() == "th" ? "nl" : "th";
    runTask(sarn::L10n::I().setPref(other));
    FakeClock::flush();
    EXPECT_EQ(app.key(), other);
    EXPECT_EQ(first, nullptr) << "the old screen tree is gone";
    ASSERT_NE(app.navigator(), nullptr);
    EXPECT_EQ(app.navigator()->top()->objectName(), "Splash");
    EXPECT_EQ(app.navigator()->objectName(), "RootNavigator:" + other);

    runTask(sarn::L10n::I().setPref(before));
    FakeClock::flush();
    // Runs out the timers of the rebuilt screens while the app still exists; it is destroyed
    // before TearDown.
    clock.advance(60'000);
}

TEST_F(StartupTest, ComingBackToTheForegroundWakesTheSessionWithTheTimeAway) {
    sarn::App app([] { return new QWidget(); });
    app.didChangeAppLifecycleState(kit::LifecycleState::paused);
    ASSERT_TRUE(app.pausedAt().has_value());
    clock.advance(5'000);
    // Moving on from paused to hidden and then inactive must keep the recorded pause; resuming is
    // what clears it.
    app.didChangeAppLifecycleState(kit::LifecycleState::hidden);
    clock.advance(25'000);
    app.didChangeAppLifecycleState(kit::LifecycleState::inactive);
    EXPECT_TRUE(app.pausedAt().has_value());
    app.didChangeAppLifecycleState(kit::LifecycleState::resumed);
    EXPECT_FALSE(app.pausedAt().has_value());
    EXPECT_TRUE(sarn::ImService::I().inForeground());
    app.didChangeAppLifecycleState(kit::LifecycleState::paused);
    // Pausing marks the session as in the background at once, with no time having to pass.
    EXPECT_FALSE(sarn::ImService::I().inForeground());
}

} // namespace
