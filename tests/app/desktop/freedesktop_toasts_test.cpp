// The freedesktop notification backend against a notification server of the test's own on a
// private D-Bus session.
#include "tests/app/desktop/notify_fixture.h"

#include "app/desktop/desktop_self_test.h"
#include "platform/toasts_linux.h"
#include "testing/fake_notification_server.h"
#include "testing/loopback_server.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using namespace notify_test;
using testing_support::FakeNotificationServer;
using testing_support::PrivateBus;
using testing_support::runLoopUntil;

class FreedesktopToastsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus = new PrivateBus(); }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(bus->address().isEmpty()) << "dbus-daemon did not start";
        server = std::make_unique<FakeNotificationServer>(bus->address());
        ASSERT_TRUE(server->registered());
        toasts = platform::makeFreedesktopToasts(bus->address());
    }
    void init() {
        runTask(toasts->init({"Sarn Me", "VORNTEL.SarnMe.Desktop", "{x}"},
                             [this](const QString &p) { clicked.push_back(p); }));
    }
    int active() { return runTask(toasts->activeCount()); }

    static PrivateBus *bus;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<platform::Toasts> toasts;
    std::vector<QString> clicked;
};
PrivateBus *FreedesktopToastsTest::bus = nullptr;

TEST_F(FreedesktopToastsTest, ShowReplacesByIdAndKeepsThePayloadInTheProcess) {
    init();
    runTask(toasts->show(7, "Bob", "hi", R"({"k":"u:u2","n":"Bob"})", false));
    ASSERT_EQ(server->notes.size(), 1u);
    const auto first = server->notes[0];
    EXPECT_EQ(first.appName, "Sarn Me");
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, "Bob");
    EXPECT_EQ(first.body, "hi");
    EXPECT_EQ(first.actions, (QStringList{"default", ""}));
    EXPECT_EQ(first.hints.value("suppress-sound"), true);
    for (const auto &field : {first.summary, first.body, first.actions.join(' ')})
        EXPECT_FALSE(field.contains("u:u2"));

    runTask(toasts->show(7, "Bob", "again", "p", true));
    ASSERT_EQ(server->notes.size(), 2u);
    EXPECT_EQ(server->notes[1].replacesId, first.id);
    EXPECT_EQ(server->notes[1].hints.value("suppress-sound"), false);
    runTask(toasts->show(8, "Cy", "yo", "q", true));
    EXPECT_EQ(active(), 2);
    EXPECT_EQ(server->open.size(), 2u);
}

TEST_F(FreedesktopToastsTest, CancelClosesAndTheServersCloseIsCounted) {
    init();
    runTask(toasts->show(1, "a", "a", "", true));
    runTask(toasts->show(2, "b", "b", "", true));
    runTask(toasts->show(3, "c", "c", "", true));
    runTask(toasts->cancel(1));
    EXPECT_EQ(active(), 2);
    EXPECT_EQ(server->open.size(), 2u);
    runTask(toasts->cancel(42));
    EXPECT_EQ(server->closeCalls.size(), 1u) << "an unknown id is no call";
    // The user dismisses one on the server's side.
    const uint serverId = server->open.begin()->first;
    server->CloseNotification(serverId);
    ASSERT_TRUE(runLoopUntil([&] { return active() == 1; }, 10'000));
    runTask(toasts->cancelAll());
    EXPECT_EQ(active(), 0);
    EXPECT_TRUE(server->open.empty());
}

TEST_F(FreedesktopToastsTest, AClickHandsBackThePayloadOfOurNotificationOnly) {
    init();
    runTask(toasts->show(5, "Bob", "hi", "payload-5", true));
    const uint ours = server->notes.back().id;
    server->click(ours + 100);
    server->click(ours);
    ASSERT_TRUE(runLoopUntil([&] { return !clicked.empty(); }, 10'000));
    ASSERT_TRUE(runLoopUntil([&] { return active() == 0; }, 10'000));
    EXPECT_EQ(clicked, std::vector<QString>{"payload-5"});
}

TEST_F(FreedesktopToastsTest, AClickThatOvertakesTheNotifyReplyStillCounts) {
    init();
    server->clickOnNotify = true;
    runTask(toasts->show(5, "Bob", "hi", "payload-5", true));
    ASSERT_TRUE(runLoopUntil([&] { return !clicked.empty(); }, 10'000));
    EXPECT_EQ(clicked, std::vector<QString>{"payload-5"});
    EXPECT_EQ(active(), 0) << "the click closed it before its id was known";
}

// A server that reads the body as markup gets it escaped, so that a peer's `<img src>` is no file
// the server reads and `<a href>` no link; one without that capability shows the body as sent.
// The summary is plain text to every server and goes as it is.
TEST_F(FreedesktopToastsTest, TheBodyGoesEscapedToAServerThatReadsMarkup) {
    const QStringList hostile{R"(<img src="/dev/zero">)", "<a href=\"https://x.test\">go</a>",
                              "<b>x</b> & <font size=7 color=red>big</font>", "Tom's \"5 > 3\""};
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "body-markup" : "plain body");
        toasts.reset();
        server.reset();
        server = std::make_unique<FakeNotificationServer>(bus->address());
        ASSERT_TRUE(server->registered());
        if (markup) server->capabilities << "body-markup";
        toasts = platform::makeFreedesktopToasts(bus->address());
        init();
        for (const QString &text : hostile) {
            runTask(toasts->show(1, text, text, "p", false));
            const auto &note = server->notes.back();
            EXPECT_EQ(note.summary, text);
            if (markup) {
                EXPECT_EQ(note.body, text.toHtmlEscaped());
                EXPECT_FALSE(note.body.contains('<')) << note.body.toStdString();
            } else {
                EXPECT_EQ(note.body, text);
            }
        }
    }
}

TEST_F(FreedesktopToastsTest, InitFailsWithoutANotificationServer) {
    server.reset();
    EXPECT_THROW(init(), kit::PlatformException);
}

// The whole road: a live message shown over D-Bus, clicked on the server, opens its chat.
class NotificationClickTest : public NotifyTest {
protected:
    static void SetUpTestSuite() { bus = new PrivateBus(); }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    static PrivateBus *bus;
};
PrivateBus *NotificationClickTest::bus = nullptr;

TEST_F(NotificationClickTest, ActionInvokedOpensThatChatThroughTheRouter) {
    FakeNotificationServer server(bus->address());
    ASSERT_TRUE(server.registered());
    // A service of its own over the real backend.
    sarn::Services::I().drop<sarn::DesktopServices>();
    const QString address = bus->address();
    platform::Toasts::installFactory(
        [address] { return platform::makeFreedesktopToasts(address); });
    runTask(svc().init());
    std::vector<sarn::OpenTarget> opened;
    sarn::OpenRouter::I().homeReady = true;
    sarn::OpenRouter::I().opener = [&](const sarn::OpenTarget &t) { opened.push_back(t); };
    list({conv("g:g7", 0, "Team")});
    attach();
    live(text("m1", "u2", "hi", "g7"));
    ASSERT_TRUE(runLoopUntil([&] { return !server.open.empty(); }, 10'000));
    EXPECT_EQ(server.open.begin()->second.summary, "Team");
    server.click(server.open.begin()->first);
    ASSERT_TRUE(runLoopUntil([&] { return !opened.empty(); }, 10'000));
    EXPECT_EQ(opened[0].groupID, "g7");
    EXPECT_EQ(opened[0].name, "Team");
    sarn::OpenRouter::I().opener = nullptr;
    sarn::Services::I().drop<sarn::DesktopServices>();
    platform::Toasts::installFactory({});
}

// The program itself, started with the self-test argument on a private session whose
// notification server is this test's. Real processes: labelled realtime.
class SelfTestProcess : public FreedesktopToastsTest {
protected:
    QProcessEnvironment env(const QString &home) {
        auto e = QProcessEnvironment::systemEnvironment();
        e.insert("DBUS_SESSION_BUS_ADDRESS", bus->address());
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("HOME", home);
        e.insert("XDG_CONFIG_HOME", home + "/.config");
        e.insert("XDG_DATA_HOME", home + "/.local/share");
        e.insert("XDG_CACHE_HOME", home + "/.cache");
        e.insert("XDG_RUNTIME_DIR", home);
        e.insert("SARN_IMCORE_LIB", SARN_FAKE_IMCORE);
        return e;
    }
    QString program() const { return QStringLiteral(SARN_WIRREL); }
};

TEST_F(SelfTestProcess, WritesItsResultAndExitsWhileAnotherInstanceRuns) {
    QTemporaryDir home;
    // The ordinary program first, holding the single-instance lock.
    QProcess running;
    running.setProcessEnvironment(env(home.path()));
    running.start(program(), {});
    ASSERT_TRUE(running.waitForStarted(10'000));
    auto lockFound = [&] {
        QDirIterator it(home.path(), {"instance.lock"}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        return it.hasNext();
    };
    ASSERT_TRUE(runLoopUntil(lockFound, 60'000)) << "the first instance did not start";

    const QString result = home.filePath("r.json");
    QProcess selfTest;
    selfTest.setProcessEnvironment(env(home.path()));
    selfTest.start(program(), {"--selftest-notify=" + result});
    ASSERT_TRUE(selfTest.waitForStarted(10'000));
    // The event loop keeps running: this process is the notification server.
    ASSERT_TRUE(runLoopUntil([&] { return selfTest.state() == QProcess::NotRunning; }, 60'000));
    EXPECT_EQ(selfTest.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(selfTest.exitCode(), 0) << selfTest.readAllStandardError().toStdString();
    QFile f(result);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no result: the instance lock was taken";
    EXPECT_EQ(f.readAll(), R"({"platform":"linux","permission":"granted","identity":false,)"
                           R"("canCancel":false,"afterShow":2,"afterCancelOne":1,)"
                           R"("afterCancelAll":0,"ok":true})");
    ASSERT_EQ(server->notes.size(), 2u);
    EXPECT_EQ(server->notes[0].summary, "selftest");
    EXPECT_EQ(server->notes[0].body, "one");
    EXPECT_TRUE(server->open.empty());
    EXPECT_EQ(running.state(), QProcess::Running) << "the other instance was left alone";
    running.kill();
    running.waitForFinished(10'000);
}

TEST_F(SelfTestProcess, AResultPathItCannotUseFailsTheProcess) {
    QTemporaryDir home;
    QProcess selfTest;
    selfTest.setProcessEnvironment(env(home.path()));
    selfTest.start(program(), {"--selftest-notify=" + home.filePath("nowhere/r.json")});
    ASSERT_TRUE(selfTest.waitForStarted(10'000));
    ASSERT_TRUE(runLoopUntil([&] { return selfTest.state() == QProcess::NotRunning; }, 60'000));
    EXPECT_EQ(selfTest.exitCode(), sarn::kSelfTestBadPath);
    EXPECT_TRUE(server->notes.empty());
}

} // namespace
