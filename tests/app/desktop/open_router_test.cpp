/*
 * Checks where a request to open a conversation goes: to the shell's opener when one is set,
 * otherwise onto the root navigator as a full page, or into a single waiting slot while neither is
 * there or the home is not ready. The router, the screen table and the services are shared by the
 * process, so the fixture resets them around each test. `toShell` and `built` record which of the
 * two routes ran.
 */
#include "app/media/share_in.h"
#include "app/navigation.h"
#include "app/open_router.h"
#include "app/pages/app_shell.h"
#include "app/services.h"
#include "kit/ui/navigator.h"
#include "testing/fake_clock.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using sarn::OpenRouter;
using sarn::OpenTarget;

class OpenRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        sarn::Services::I().dropAll();
        // The app's own screen wiring, with a stand-in conversation screen.
        sarn::installScreens();
        // Replaced after installScreens(), so that the wiring cannot overwrite it.
        sarn::screens().chat = [this](const QString &title, const std::optional<QString> &userID,
                                      const std::optional<QString> &groupID,
                                      const std::optional<sarn::SharedContent> &) {
            built.push_back({groupID, userID, title});
            return static_cast<QWidget *>(new QLabel(title));
        };
        router().opener = nullptr;
    }
    void TearDown() override {
        // The screen builder captures this fixture, so it must not outlive the test.
        sarn::screens() = {};
        sarn::openFullPage() = nullptr;
        sarn::Services::I().dropAll();
    }
    static OpenRouter &router() { return OpenRouter::I(); }
    void useShell() {
        router().opener = [this](const OpenTarget &t) { toShell.push_back(t); };
    }
    std::vector<OpenTarget> toShell;
    std::vector<OpenTarget> built;
};

TEST_F(OpenRouterTest, BeforeTheHomeIsReadyOnlyTheNewestTargetWaits) {
    useShell();
    router().open({std::nullopt, QString("u2"), "Bob"});
    // Takes the one slot from Bob's target: after the flush the shell gets g7 and never u2.
    router().open({QString("g7"), std::nullopt, "Team"});
    EXPECT_TRUE(toShell.empty());
    router().flushPending();
    EXPECT_TRUE(toShell.empty()) << "still not ready";
    router().homeReady = true;
    router().flushPending();
    ASSERT_EQ(toShell.size(), 1u);
    EXPECT_EQ(toShell[0].groupID, "g7");
    EXPECT_FALSE(router().pending);
    router().flushPending();
    EXPECT_EQ(toShell.size(), 1u) << "delivered once";
}

TEST_F(OpenRouterTest, TheNarrowHomePushesTheChatAsAFullPage) {
    kit::Navigator nav(nullptr, &sarn::navigatorKey());
    nav.push(new QLabel("home"));
    router().homeReady = true;
    router().open({std::nullopt, QString("u2"), "Bob"});
    testing_support::FakeClock::flush();
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].userID, "u2");
    EXPECT_EQ(built[0].groupID, std::nullopt);
    auto *top = qobject_cast<QLabel *>(nav.top());
    ASSERT_TRUE(top);
    EXPECT_EQ(top->text(), "Bob");
    useShell();
    // The opener is set by now, so it wins over the navigator that is still there: `built` stays
    // at 1 while `toShell` grows to 1.
    router().open({QString("g7"), QString(""), "Team"});
    EXPECT_EQ(built.size(), 1u) << "the shell takes it once it is there";
    ASSERT_EQ(toShell.size(), 1u);
}

TEST_F(OpenRouterTest, WithoutARootNavigatorTheTargetWaitsAndSignOutDropsIt) {
    router().homeReady = true;
    // The home is ready, but there is neither an opener nor a navigator, so the target stays in
    // the slot.
    router().open({std::nullopt, QString("u2"), "Bob"});
    EXPECT_TRUE(built.empty());
    ASSERT_TRUE(router().pending);
    sarn::Services::I().signOut();
    EXPECT_FALSE(router().pending);
    EXPECT_FALSE(router().homeReady);
}

} // namespace
