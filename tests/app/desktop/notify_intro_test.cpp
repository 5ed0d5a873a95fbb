/*
 * Drives the notification introduction from the offer to the stored answer: a task starts it over
 * a widget, the test finds the dialog's buttons below that widget, clicks one and waits for the
 * task to end. The preferences it reads and writes are shared by the whole process, so each round
 * of the first test sets them before it offers. A separate test holds the order and number of the
 * registered license notices.
 */
#include "tests/app/desktop/notify_fixture.h"

#include "app/desktop/desktop_licenses.h"
#include "testing/loopback_server.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace {

using namespace notify_test;
using sarn::DesktopPrefs;

class NotifyIntroTest : public NotifyTest {
protected:
    // Starts the offer over a shown window; the task's end is recorded in `done`.
    void offer(QWidget *context) {
        // The lambda captures nothing: captures would live in a temporary closure that is gone
        // once this statement ends, while parameters are kept in the coroutine's own frame.
        // `finished` still refers to the fixture's `done`.
        kit::launch(
            [](QWidget *c, bool &finished) -> kit::Task<> {
                auto t = sarn::maybeShowNotifyIntro(c);
                co_await std::move(t);
                finished = true;
            }(context, done),
            "intro");
        FakeClock::flush();
    }
    QPushButton *button(const QString &label) {
        for (auto *b : window.findChildren<QPushButton *>("dialogButton"))
            if (b->text() == label) return b;
        return nullptr;
    }
    QWidget window;
    bool done = false;
};

TEST_F(NotifyIntroTest, IsOfferedOnceAndItsAnswerSetsNotifications) {
    window.resize(800, 600);
    window.show();
    const struct {
        const char *answer;
        bool enabled;
    } cases[] = {{"暂不开启", false}, {"开启", true}};
    for (const auto &c : cases) {
        DesktopPrefs::I().seenIntro = false;
        // Starts as the opposite of the expected value, so only a real write passes: for 开启 it is
        // false here and must be true after the click.
        DesktopPrefs::I().notifyEnabled = !c.enabled;
        done = false;
        offer(&window);
        EXPECT_TRUE(DesktopPrefs::I().seenIntro) << "marked before it is shown";
        ASSERT_TRUE(button("开启") && button("暂不开启")) << c.answer;
        QStringList texts;
        for (auto *label : window.findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains("开启桌面通知？"));
        EXPECT_TRUE(texts.contains(
            "Sarn Me 在后台运行时，有新消息会用系统通知提醒你。你可以随时在「设置」里关闭、"
            "改成不显示内容，或对某个会话设为免打扰。退出应用后将不再提醒。"));
        button(c.answer)->click();
        ASSERT_TRUE(testing_support::runLoopUntil([&] { return done; }, 10'000));
        EXPECT_EQ(DesktopPrefs::I().notifyEnabled, c.enabled) << c.answer;
    }
    EXPECT_EQ(svc().permissionNotifier.value(), sarn::NotifyPermission::granted);
    done = false;
    offer(&window);
    EXPECT_TRUE(done) << "seen: no dialog";
    EXPECT_FALSE(button("开启"));
}

TEST_F(NotifyIntroTest, AShellNoLongerOnScreenGetsNoDialog) {
    // The window was never shown in this test. The offer ends within the flush without a dialog,
    // and still counts as seen.
    offer(&window);
    EXPECT_TRUE(done);
    EXPECT_FALSE(button("开启"));
    EXPECT_TRUE(DesktopPrefs::I().seenIntro);
}

TEST(DesktopLicenses, TheProgramsThreeNoticesComeFirstOnEveryAsk) {
    sarn::registerDesktopLicenses();
    sarn::registerDesktopLicenses();
    for (int ask = 0; ask < 2; ++ask) {
        const auto notices = sarn::LicenseRegistry::I().collect();
        // Stops here when fewer are registered, since the checks below index 0 to 2.
        ASSERT_GE(notices.size(), 3u);
        EXPECT_EQ(notices[0].packages,
                  QStringList{"IM SDK Core (im-sdk-core, pinned upstream release)"});
        EXPECT_TRUE(notices[0].text.contains("GNU Affero General Public License v3.0"));
        EXPECT_TRUE(notices[0].text.contains("Apache License 2.0"));
        EXPECT_TRUE(notices[1].text.contains("chatcore_kit"));
        EXPECT_EQ(notices[2].packages, QStringList{"Source code"});
        EXPECT_EQ(notices.size(), 6u) << "registered once";
    }
}

} // namespace
