/*
 * Runs the window manager against a real `QMainWindow` and compares the window's state and the
 * reported events with what was asked for. The fixture connects a listener that collects events in
 * order, and the tests then show, close, minimise or restore the window. State changes are
 * followed by a turn of the event loop, so that Qt has handled them before the checks.
 */
#include "platform/window_manager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::WindowEvent;

class QtWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.initialize();
        manager.setListener([this](WindowEvent e) { events.push_back(e); });
    }
    // The flag belongs to the whole application and the manager switches it off, so Qt's default
    // is put back for the tests that follow.
    void TearDown() override { QApplication::setQuitOnLastWindowClosed(true); }

    // Declared before the manager, which holds a pointer to it, so the window is built first and
    // destroyed last.
    QMainWindow window;
    platform::QtWindowManager manager{&window};
    std::vector<WindowEvent> events;
};

TEST_F(QtWindowManagerTest, StartOptionsAreAppliedAndTheWindowShown) {
    // Starting maximised gives `showWithOptions` a state to undo; otherwise the requested size
    // could not take effect.
    window.showMaximized();
    manager.showWithOptions({QSize(1120, 760), QSize(420, 560), "Sarn Me"});
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(window.size(), QSize(1120, 760));
    EXPECT_EQ(window.minimumSize(), QSize(420, 560));
    EXPECT_EQ(window.windowTitle(), "Sarn Me");
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed()) << "hiding to the tray must not quit";
}

TEST_F(QtWindowManagerTest, APreventedCloseIsReportedAndTheWindowStays) {
    manager.showWithOptions({QSize(600, 600), QSize(420, 560), "Sarn Me"});
    manager.setPreventClose(true);
    // `close()` returns false when the close event was ignored, which is how a prevented close
    // shows to the caller.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(events, std::vector<WindowEvent>{WindowEvent::closeRequested});

    events.clear();
    manager.setPreventClose(false);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    // A close that goes through is not reported as a request.
    EXPECT_TRUE(events.empty());
}

TEST_F(QtWindowManagerTest, MinimisingAndRestoringAreReported) {
    manager.showWithOptions({QSize(600, 600), QSize(420, 560), "Sarn Me"});
    // Drops what showing the window reported, so the list starts with the minimise.
    events.clear();
    window.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_TRUE(manager.isMinimized());
    manager.restore();
    QApplication::processEvents();
    EXPECT_FALSE(manager.isMinimized());
    window.setWindowState(Qt::WindowFullScreen);
    QApplication::processEvents();
    // Focus comes and goes with the state on some platforms; only the state changes count here.
    std::erase_if(events,
                  [](WindowEvent e) { return e == WindowEvent::focus || e == WindowEvent::blur; });
    EXPECT_EQ(events, (std::vector<WindowEvent>{WindowEvent::minimize, WindowEvent::restore,
                                                WindowEvent::enterFullScreen}));
}

} // namespace
