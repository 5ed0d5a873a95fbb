/*
 * Checks how the service turns window events, tray events and system signals into calls on the
 * window and the tray. init() shows the window, takes over its closing and builds the tray; after
 * that a close either hides the window or quits, depending on keepRunning and on whether there is
 * a tray. Both fakes keep what they were asked to do, and many tests compare the window's calls in
 * order. The effect of an event may come later, so the tests run the event loop until it is
 * visible before they check.
 */
#include "app/desktop/desktop_prefs.h"
#include "app/desktop/window_service.h"
#include "app/services.h"
#include "kit/binding.h"
#include "platform/quit_signals.h"
#include "testing/fake_tray.h"
#include "testing/fake_window_manager.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <QPixmap>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using platform::TrayEventKind;
using platform::WindowEvent;
using sarn::WindowService;
using testing_support::runLoopUntil;
using testing_support::runTask;
using Calls = std::vector<std::string>;

class WindowServiceTest : public ::testing::Test {
protected:
    // Each test starts with a fresh service, since one that has quit ignores later closes.
    void SetUp() override { sarn::Services::I().dropAll(); }
    void TearDown() override { sarn::Services::I().dropAll(); }

    // Brings the service past init() and clears the window calls made there, so a test sees just
    // its own. What init() did to the tray is kept.
    WindowService &started() {
        runTask(WindowService::I().init());
        window.calls.clear();
        return WindowService::I();
    }
    // The labels of the tray menu, "-" for the separator, "(off)" after a disabled item.
    std::vector<QString> menuLabels() const {
        std::vector<QString> out;
        for (const auto &item : tray.menu)
            out.push_back(item.separator ? QStringLiteral("-")
                                         : item.label + (item.disabled ? "(off)" : ""));
        return out;
    }

    testing_support::FakeWindowManager window;
    testing_support::FakeTray tray;
};

TEST_F(WindowServiceTest, InitShowsTheWindowWithItsOptionsAndSetsUpTheTray) {
    // Not started(), which would clear the calls compared here.
    runTask(WindowService::I().init());
    EXPECT_EQ(window.calls, (Calls{"initialize", "showWithOptions", "preventClose"}));
    EXPECT_EQ(window.options.size, QSize(1120, 760));
    EXPECT_EQ(window.options.minimumSize, QSize(420, 560));
    EXPECT_EQ(window.options.title, "Sarn Me");
    EXPECT_TRUE(WindowService::I().active.value());
    EXPECT_EQ(tray.icon, "assets/tray/tray.ico");
    EXPECT_EQ(tray.toolTip, "Sarn Me");
    EXPECT_EQ(menuLabels(), (std::vector<QString>{"打开 Sarn Me", "-", "退出 Sarn Me"}));
    EXPECT_EQ(tray.menu.front().key, "show");
    EXPECT_EQ(tray.menu.back().key, "quit");
}

TEST_F(WindowServiceTest, NothingHappensBeforeInit) {
    // Before init() these calls return without reaching the window, and quit() does not even mark
    // the service as quitting.
    runTask(WindowService::I().show());
    runTask(WindowService::I().hide());
    runTask(WindowService::I().quit());
    EXPECT_TRUE(window.calls.empty());
    EXPECT_FALSE(WindowService::I().quitting());
}

TEST_F(WindowServiceTest, AWindowThatCannotBeSetUpLeavesTheStartGoingAndTheServiceIdle) {
    window.failInitialize = true;
    // The failure is swallowed so that the program's start goes on. The service stays
    // uninitialised, and show() afterwards adds no call to the single "initialize".
    EXPECT_NO_THROW(runTask(WindowService::I().init()));
    EXPECT_FALSE(WindowService::I().initialised());
    runTask(WindowService::I().show());
    EXPECT_EQ(window.calls, (Calls{"initialize"}));
}

TEST_F(WindowServiceTest, ATrayThatCannotBeSetUpLeavesTheWindowRunning) {
    tray.failCalls = 100;
    // Unlike the window, the tray is optional: its failure leaves the service initialised and
    // closing still intercepted.
    runTask(WindowService::I().init());
    EXPECT_TRUE(WindowService::I().initialised());
    EXPECT_TRUE(window.preventClose);
    EXPECT_TRUE(window.visible);
}

TEST_F(WindowServiceTest, ClosingWithKeepRunningHidesToTheTrayAndTheTrayBringsItBack) {
    auto &ws = started();
    sarn::DesktopPrefs::I().keepRunning = true;
    window.userClose();
    runLoopUntil([&] { return !window.visible; });
    EXPECT_EQ(window.calls, (Calls{"hide", "showInTaskbar"}));
    EXPECT_FALSE(ws.active.value());
    EXPECT_FALSE(window.destroyed);
    EXPECT_FALSE(ws.quitting());

    // Minimised and without focus, the window needs all three steps, and their order is checked:
    // restore, then show, then focus.
    window.minimized = true;
    window.focused = false;
    window.calls.clear();
    tray.emitEvent({TrayEventKind::leftDown});
    ASSERT_TRUE(runLoopUntil([&] { return ws.active.value(); }));
    EXPECT_EQ(window.calls, (Calls{"restore", "show", "focus"}));
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.minimized);
}

TEST_F(WindowServiceTest, ClosingWithoutKeepRunningQuitsOnceAndLaterClosesAreIgnored) {
    auto &ws = started();
    int hooks = 0;
    ws.onQuit = [&hooks]() -> kit::Task<> {
        ++hooks;
        co_return;
    };
    sarn::DesktopPrefs::I().keepRunning = false;
    window.userClose();
    ASSERT_TRUE(runLoopUntil([&] { return window.destroyed; }));
    // init() blocked closing, so the block is lifted before the window is destroyed.
    EXPECT_EQ(window.calls, (Calls{"allowClose", "destroy"}));
    EXPECT_TRUE(tray.destroyed);
    EXPECT_EQ(hooks, 1);

    // A close that was already queued when the quit began.
    window.calls.clear();
    window.emitEvent(WindowEvent::closeRequested);
    // Gives any work the late close might have queued a chance to run before the check that
    // nothing happened.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(hooks, 1);
}

// Hidden on a desktop without a tray, the window could never be brought back: closing it quits.
TEST_F(WindowServiceTest, WithoutATrayClosingQuitsWhateverKeepRunningSays) {
    const struct {
        bool tray;
        bool keepRunning;
        bool quits;
    } cases[] = {
        {true, true, false},
        {true, false, true},
        {false, true, true},
        {false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("tray ") + (c.tray ? "yes" : "no") + ", keep running " +
                     (c.keepRunning ? "on" : "off"));
        // The fakes outlive a row but the service must not: once it has quit it ignores closes.
        // The window's state is therefore reset by hand, and the tray's availability is set before
        // started(), because init() is what sets the tray up.
        sarn::Services::I().dropAll();
        window.destroyed = false;
        window.visible = true;
        tray.available = c.tray;
        auto &ws = started();
        sarn::DesktopPrefs::I().keepRunning = c.keepRunning;
        window.userClose();
        // Waits for either ending, so a wrong one fails the checks below instead of running out
        // the time.
        ASSERT_TRUE(runLoopUntil([&] { return window.destroyed || !window.visible; }));
        EXPECT_EQ(window.destroyed, c.quits) << "hidden only where the tray can bring it back";
        EXPECT_EQ(ws.quitting(), c.quits);
        EXPECT_FALSE(window.visible);
    }
}

#ifndef _WIN32
// Ctrl+C in the terminal and SIGTERM quit as the tray's quit item does: the quit hook runs, the
// tray goes and the window is destroyed.
TEST_F(WindowServiceTest, TheSystemsRequestsToEndQuitLikeTheTraysQuitItem) {
    auto &ws = started();
    int hooks = 0;
    ws.onQuit = [&hooks]() -> kit::Task<> {
        ++hooks;
        co_return;
    };
    // Must come before raise(): by default SIGINT would end the test program.
    WindowService::quitOnSystemRequests();
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(runLoopUntil([&] { return window.destroyed; }, 5'000));
    EXPECT_EQ(window.calls, (Calls{"allowClose", "destroy"}));
    EXPECT_TRUE(tray.destroyed);
    EXPECT_EQ(hooks, 1);

    // A second request while quitting changes nothing.
    window.calls.clear();
    ASSERT_EQ(::raise(SIGTERM), 0);
    // The condition never holds, so the loop runs for the full 100 ms, time for an unwanted second
    // quit to show itself.
    runLoopUntil([] { return false; }, 100);
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(hooks, 1);
    platform::QuitSignals::uninstall();
}
#endif

TEST_F(WindowServiceTest, TheTrayMenuShowsOrQuitsByItsKeys) {
    auto &ws = started();
    window.visible = false;
    // None of the three may touch the window; together they open the menu once.
    tray.emitEvent({TrayEventKind::menuItemClick, 987654}); // no such item
    tray.emitEvent({TrayEventKind::rightDown});
    tray.emitEvent({TrayEventKind::leftUp});
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(tray.popUps, 1);

    ASSERT_TRUE(tray.click("show"));
    ASSERT_TRUE(runLoopUntil([&] { return window.visible; }));
    ASSERT_TRUE(tray.click("quit"));
    ASSERT_TRUE(runLoopUntil([&] { return window.destroyed; }));
    EXPECT_TRUE(ws.quitting());
}

TEST_F(WindowServiceTest, WindowEventsDecideWhetherTheWindowIsActive) {
    auto &ws = started();
    int changes = 0;
    ws.active.addListener([&] { ++changes; });
    // Focus does not make a minimised window active; restoring does, and so does going full
    // screen. The window starts active and the seven steps give false, true, false, false, true,
    // false, true. The repeated false is silent, which leaves six changes.
    const struct {
        WindowEvent event;
        bool active;
    } steps[] = {
        {WindowEvent::blur, false},           {WindowEvent::focus, true},
        {WindowEvent::minimize, false},       {WindowEvent::focus, false},
        {WindowEvent::restore, true},         {WindowEvent::minimize, false},
        {WindowEvent::enterFullScreen, true},
    };
    for (const auto &s : steps) {
        window.emitEvent(s.event);
        EXPECT_EQ(ws.active.value(), s.active) << int(s.event);
    }
    EXPECT_EQ(changes, 6) << "listeners hear only real changes";
}

TEST_F(WindowServiceTest, TheUnreadTotalSwitchesIconTooltipAndMenu) {
    auto &ws = started();
    // The check relies on a rebuilt menu getting new item ids: an unchanged id shows that the menu
    // was left alone.
    const int firstMenuId = tray.menu.front().id;
    runTask(ws.setUnread(0));
    EXPECT_EQ(tray.menu.front().id, firstMenuId) << "0 at start changes nothing";

    runTask(ws.setUnread(3));
    EXPECT_EQ(tray.icon, "assets/tray/tray_unread.ico");
    EXPECT_EQ(tray.toolTip, "Sarn Me · 3 条未读消息");
    EXPECT_EQ(menuLabels(),
              (std::vector<QString>{"打开 Sarn Me", "3 条未读消息(off)", "-", "退出 Sarn Me"}));
    EXPECT_TRUE(tray.menu[1].key.isEmpty());

    // A total below zero is shown as none.
    runTask(ws.setUnread(-2));
    EXPECT_EQ(tray.icon, "assets/tray/tray.ico");
    EXPECT_EQ(tray.toolTip, "Sarn Me");
    EXPECT_EQ(menuLabels(), (std::vector<QString>{"打开 Sarn Me", "-", "退出 Sarn Me"}));
}

TEST_F(WindowServiceTest, AFailedTrayUpdateIsTriedAgainWithTheSameTotal) {
    auto &ws = started();
    // One failing call is enough to leave the old icon, yet the total is already remembered as 3.
    // The second call with 3 must therefore not be skipped as unchanged.
    tray.failCalls = 1;
    runTask(ws.setUnread(3));
    EXPECT_EQ(tray.icon, "assets/tray/tray.ico");
    EXPECT_EQ(ws.trayUnread(), 3);
    runTask(ws.setUnread(3));
    EXPECT_EQ(tray.icon, "assets/tray/tray_unread.ico");
    EXPECT_EQ(tray.toolTip, "Sarn Me · 3 条未读消息");
}

std::vector<QString> &loggedLines() {
    // Static because a Qt message handler is a plain function and cannot capture a list of the
    // test's own.
    static std::vector<QString> lines;
    return lines;
}

void keepLine(QtMsgType, const QMessageLogContext &, const QString &text) {
    loggedLines().push_back(text);
}

// Every unread change updates the tray; where there is none, the failure is told once, not
// with every change.
TEST_F(WindowServiceTest, ATrayThatKeepsFailingIsLoggedOnce) {
    tray.available = false;
    loggedLines().clear();
    // Installed before started(), because the first line expected comes from init().
    const QtMessageHandler previous = qInstallMessageHandler(keepLine);
    auto &ws = started();
    for (int count = 1; count <= 5; ++count)
        runTask(ws.setUnread(count));
    // Back: the next failure is news again.
    tray.available = true;
    // The whole run: init() fails and logs line one, totals 1 to 5 fail silently, 6 succeeds and
    // ends the row of failures, 7 logs line two and 8 is silent. That makes two lines for eight
    // updates.
    runTask(ws.setUnread(6));
    tray.available = false;
    runTask(ws.setUnread(7));
    runTask(ws.setUnread(8));
    // Put back before the assertions, since a failing ASSERT leaves the function early.
    qInstallMessageHandler(previous);
    std::vector<QString> trayLines;
    for (const auto &line : loggedLines())
        if (line.startsWith("tray ")) trayLines.push_back(line);
    ASSERT_EQ(trayLines.size(), 2u);
    EXPECT_TRUE(trayLines[0].startsWith("tray init failed: ")) << trayLines[0].toStdString();
    EXPECT_TRUE(trayLines[1].startsWith("tray update failed: ")) << trayLines[1].toStdString();
    EXPECT_EQ(ws.trayUnread(), 8);
}

TEST(WindowServiceAssets, TheTrayIconsAreReadableImages) {
    for (const char *key : {WindowService::kTrayIcon, WindowService::kTrayUnreadIcon}) {
        QPixmap icon;
        // A damaged or empty asset fails both checks: loadFromData() returns false, and the pixmap
        // left empty has width 0.
        EXPECT_TRUE(icon.loadFromData(kit::Assets::load(QString::fromLatin1(key)))) << key;
        EXPECT_GE(icon.width(), 16) << key;
    }
}

} // namespace
