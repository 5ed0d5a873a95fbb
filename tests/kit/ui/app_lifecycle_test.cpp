/*
 * Drives a window through showing, activation, minimising and hiding, and checks the lifecycle
 * state derived from these together with the signals sent. Activation is simulated with events,
 * while visibility and minimising go through the widget itself.
 */
#include "kit/ui/app_lifecycle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

void send(QWidget *w, QEvent::Type type) {
    // Delivery is synchronous, so the state can be checked as soon as this returns.
    QEvent e(type);
    QCoreApplication::sendEvent(w, &e);
}

TEST(AppLifecycle, FollowsActivationMinimisingAndHidingOfTheWindow) {
    QWidget window;
    kit::AppLifecycle life(&window);
    EXPECT_EQ(life.state(), kit::LifecycleState::hidden) << "not shown yet";
    std::vector<std::string> seen;
    QObject::connect(&life, &kit::AppLifecycle::stateChanged,
                     [&](kit::LifecycleState s) { seen.push_back(kit::toString(s)); });

    struct Step {
        const char *what;
        std::function<void()> act;
        kit::LifecycleState expected;
    };
    // The order matters, since each step starts from the state the previous one left. Restoring
    // leads straight back to resumed because the window was still active when minimised.
    // Deactivating while hidden changes nothing visible, but it is remembered: the next show gives
    // inactive.
    const Step steps[] = {
        {"shown", [&] { window.show(); }, kit::LifecycleState::inactive},
        {"activated", [&] { send(&window, QEvent::WindowActivate); }, kit::LifecycleState::resumed},
        {"another window takes the focus", [&] { send(&window, QEvent::WindowDeactivate); },
         kit::LifecycleState::inactive},
        {"focus back", [&] { send(&window, QEvent::WindowActivate); },
         kit::LifecycleState::resumed},
        {"minimised", [&] { window.setWindowState(Qt::WindowMinimized); },
         kit::LifecycleState::paused},
        {"restored", [&] { window.setWindowState(Qt::WindowNoState); },
         kit::LifecycleState::resumed},
        {"hidden to the tray", [&] { window.hide(); }, kit::LifecycleState::hidden},
        {"deactivated while hidden", [&] { send(&window, QEvent::WindowDeactivate); },
         kit::LifecycleState::hidden},
        {"shown again, not yet active", [&] { window.show(); }, kit::LifecycleState::inactive},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(life.state(), s.expected);
    }
    // Nine steps give eight signals, as the deactivation while hidden leaves the state unchanged.
    EXPECT_EQ(seen, (std::vector<std::string>{"inactive", "resumed", "inactive", "resumed",
                                              "paused", "resumed", "hidden", "inactive"}))
        << "one signal per change, none when the state stays";
}

} // namespace
