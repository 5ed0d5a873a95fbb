// The narrow home: its tab bar, the clamped tab pages, the duties after the first frame and
// the session-lost dialog.
#include "app/account/login_page.h"
#include "app/desktop/chat_pane.h"
#include "app/home/home_duties.h"
#include "app/home/home_page.h"
#include "app/home/me_tab.h"
#include "app/home/more_tab.h"
#include "app/home/tab_bar.h"
#include "app/stores/portals.h"
#include "app/ui/avatar.h"
#include "kit/ui/dialogs.h"
#include "tests/app/home/home_fixture.h"

namespace home_test {
namespace {

using sarn::_TabBar;
using sarn::DesktopHome;
using sarn::HomePage;

// Builds the same DesktopHome as the wide tests but keeps it at 600 px, so home() is set and the
// tab bar and full pages are what is tested.
class HomePageTest : public HomeTest {
protected:
    // The narrow home: the window is narrower than the wide shell needs.
    HomePage *showHome() {
        // Resized before the home is built; otherwise the wide shell could come up first and
        // home() would be null.
        window.resize(600, 680);
        auto *home = show(new DesktopHome());
        FakeClock::flush();
        return home->home();
    }
    static QStringList labels(const _TabBar *bar) {
        QStringList out;
        for (const auto &item : bar->items())
            out << item.label;
        return out;
    }
    // The notification is needed for a home already on screen to rebuild its tab items.
    static void setPortals(std::vector<sarn::Portal> portals) {
        sarn::Portals::I().portals = std::move(portals);
        sarn::Portals::I().notifyListeners();
    }
// g++ 12 takes the empty optional handed to setValue for uninitialised (a false warning).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    static void clearLostReason() { sarn::ImService::I().lostReason.setValue(std::nullopt); }
#pragma GCC diagnostic pop
    // Searched by object name on each call and null when no dialog is up, so it also serves to
    // check that one has closed.
    QWidget *lostDialog() const { return window.findChild<QWidget *>("LostSessionDialog"); }
};

TEST_F(HomePageTest, TheBadgeCountsUpTo99AndShowsNoneAtZero) {
    auto *home = showHome();
    struct Case {
        std::int64_t unread;
        QString badge;
    };
    // The values sit on both sides of the two edges: 0 and 1 for the badge appearing, 99 and 100
    // for the cut to "99+".
    const Case cases[] = {{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {4321, "99+"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.unread);
        list({{.id = "si_u1_u2", .userID = "u2", .showName = "Bob", .unread = c.unread}});
        EXPECT_EQ(home->tabBar()->badge(), c.badge);
        if (c.unread == 100) shot("home_badge_99_plus");
    }
}

// Here the tab number is a position, so the me tab is 2 with three items and 3 with four. The
// number is kept as chosen and only the page is clamped, which lets it point at another page when
// the portals come or go.
TEST_F(HomePageTest, TabsFollowThePortalsAndThePageIsClamped) {
    auto *home = showHome();
    auto *bar = home->tabBar();
    EXPECT_EQ(labels(bar), QStringList({"消息", "通讯录", "我"}));
    shot("home_three_tabs");

    // With three items the last position is 2, so 3 is clamped to the me page while the bar has no
    // item to highlight.
    home->selectTab(3);
    EXPECT_EQ(home->shownPage(), home->me()) << "tab 3 of three shows the me tab";
    EXPECT_EQ(bar->index(), 3) << "and highlights no item";

    home->selectTab(2);
    EXPECT_EQ(home->shownPage(), home->me());
    // Position 2 now belongs to the portals page, so the shown page changes though the selected
    // number does not.
    setPortals({{"p1", "Wiki", "https://wiki.example", ""}});
    EXPECT_EQ(labels(bar), QStringList({"消息", "通讯录", "更多", "我"}));
    EXPECT_EQ(home->shownPage(), home->more()) << "portals arriving while on tab 2";
    EXPECT_EQ(home->tab(), 2);

    home->selectTab(3);
    EXPECT_EQ(home->shownPage(), home->me());
    setPortals({});
    EXPECT_EQ(home->shownPage(), home->me()) << "the portals gone while on tab 3";
    EXPECT_EQ(home->tab(), 3);

    // itemRect() counts positions on the bar; the click goes through the bar's own hit test
    // instead of calling selectTab().
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->itemRect(1).center());
    EXPECT_EQ(home->tab(), 1);
    EXPECT_EQ(home->shownPage(), home->contacts());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->itemRect(0).center());
    EXPECT_EQ(home->shownPage(), home->chats());
}

// Asks for a conversation before any home exists, then shows the home and expects the waiting
// request to be carried out once.
TEST_F(HomePageTest, TheFirstFrameMakesTheHomeReadyAndOpensThePendingConversation) {
    // The router is a singleton, so its state is put back by hand to that of an app whose home is
    // not up yet.
    sarn::OpenRouter::I().homeReady = false;
    sarn::OpenRouter::I().opener = nullptr;
    struct Opened {
        QString title;
        std::optional<QString> userID, groupID;
    };
    std::vector<Opened> opened;
    // Records what it was asked to open and returns an empty widget, so the test sees the routing
    // without a real conversation screen.
    sarn::screens().chat = [&](const QString &title, const std::optional<QString> &userID,
                               const std::optional<QString> &groupID,
                               const std::optional<sarn::SharedContent> &) -> QWidget * {
        opened.push_back({title, userID, groupID});
        return new QWidget();
    };
    // The narrow home sets no handler: the router pushes full pages on the app's navigator,
    // here the test's own.
    kit::Navigator root(nullptr, &sarn::navigatorKey());
    sarn::openFullPage() = [this](const sarn::OpenTarget &t) {
        kit::launch(sarn::openChatPane(nav, t.name, t.userID, t.groupID), "full page");
    };
    sarn::OpenRouter::I().open({std::nullopt, QString("u2"), "Bob"});
    // Not ready yet: the router holds the request instead of opening or dropping it.
    EXPECT_TRUE(opened.empty());
    // Scripted before the home is shown, because the home asks for the account status once its
    // first frame is done.
    side.on("GET", account_test::kStatusPath,
            testing_support::ScriptedReply::json(200, {{"mustChangePassword", false}}));
    showHome();
    EXPECT_TRUE(sarn::OpenRouter::I().homeReady);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, "Bob");
    EXPECT_EQ(opened[0].userID, std::optional<QString>("u2"));
    EXPECT_EQ(nav->routes().size(), 2u) << "the conversation is a page over the home";
    // Once the home is ready a conversation asked for opens at once.
    sarn::OpenRouter::I().open({QString("g1"), std::nullopt, "Team"});
    FakeClock::flush();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].groupID, std::optional<QString>("g1"));
    EXPECT_FALSE(opened[1].userID.has_value());
    // The status request and the loading of drafts may finish after the first flush, so both are
    // polled. The exact count of 1 also catches a duty that runs twice.
    EXPECT_TRUE(waitFor([&] { return side.requestsTo(account_test::kStatusPath).size() == 1; }));
    EXPECT_TRUE(waitFor([&] { return sarn::Drafts::I().loadedFor() == QString("u1"); }));
    EXPECT_FALSE(bool(sarn::OpenRouter::I().opener)) << "only the wide shell is a handler";
}

TEST_F(HomePageTest, EachLostReasonGivesItsMessage) {
    const std::pair<const char *, const char *> cases[] = {
        {"kicked", "你的账号在另一台设备登录了，这里已下线。如果不是你本人操作，请尽快修改密码。"},
        {"expired", "登录已过期，请重新登录。"},
        {"invalid",
         "登录状态已失效（账号可能被停用或密码已重置），请重新登录；仍有问题请联系管理员。"},
        {"something else",
         "登录状态已失效（账号可能被停用或密码已重置），请重新登录；仍有问题请联系管理员。"},
    };
    // The last two cases share one text: a reason the code does not know gets the message for
    // "invalid". The function needs no home on screen.
    for (const auto &[reason, text] : cases)
        EXPECT_EQ(sarn::HomeDuties::lostMessage(reason), QString(text)) << reason;
}

// Takes the dialog through its whole life: it opens, resists a tap outside and a second reason,
// and signs out when its button is pressed.
TEST_F(HomePageTest, KickedShowsTheDialogThenSignsOutToTheSignInScreenAlone) {
    // Without an answer to the logout call the sign-out at the end could not be relied on to
    // finish.
    answer("logout", FakeImCore::sync, 0, "null");
    showHome();
    svc().lostReason.setValue(QString("kicked"));
    FakeClock::flush();
    ASSERT_NE(lostDialog(), nullptr);
    EXPECT_EQ(lostDialog()->findChild<QLabel *>("dialogTitle")->text(), "已退出登录");
    EXPECT_EQ(lostDialog()->findChild<QLabel *>("dialogText")->text(),
              "你的账号在另一台设备登录了，这里已下线。如果不是你本人操作，请尽快修改密码。");
    shot("home_lost_kicked");

    // A tap beside the dialog does not close it.
    auto *overlay = kit::ModalOverlay::of(lostDialog());
    ASSERT_NE(overlay, nullptr);
    // The point (3, 3) is in the overlay's corner, clear of the dialog in the middle.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
    FakeClock::flush();
    ASSERT_NE(lostDialog(), nullptr);
    // A second change while it is up shows no second dialog.
    svc().lostReason.setValue(QString("expired"));
    FakeClock::flush();
    // Counts the dialogs, because lostDialog() would return the first one and hide a second.
    EXPECT_EQ(window.findChildren<QWidget *>("LostSessionDialog").size(), 1);
    EXPECT_EQ(count("logout"), 0) << "nothing signs out before 确定";

    QTest::mouseClick(lostDialog()->findChild<QPushButton *>("dialogButton"), Qt::LeftButton);
    // Signing out takes several steps after the click, so the test waits for the sign-in screen
    // before it checks what was cleared.
    ASSERT_TRUE(waitFor([&] { return qobject_cast<sarn::LoginPage *>(nav->top()) != nullptr; }));
    EXPECT_EQ(nav->routes().size(), 1u) << "the sign-in screen is the only route left";
    EXPECT_EQ(count("logout"), 1);
    EXPECT_FALSE(svc().userID.has_value());
    // The reason must be gone too; the next home would otherwise start with an old one still set.
    EXPECT_FALSE(svc().lostReason.value().has_value());
    EXPECT_FALSE(sarn::OpenRouter::I().homeReady);
}

TEST_F(HomePageTest, OnlyAChangeAfterTheHomeSubscribedShowsTheDialog) {
    // Set before the home exists, so there is no listener yet to react to it.
    svc().lostReason.setValue(QString("expired"));
    showHome();
    EXPECT_EQ(lostDialog(), nullptr) << "a reason from before the home";
    // Clearing is itself a change the home hears, and must not open a dialog. It also makes the
    // next "expired" differ from the value before it.
    clearLostReason();
    FakeClock::flush();
    EXPECT_EQ(lostDialog(), nullptr) << "back to none";
    svc().lostReason.setValue(QString("expired"));
    FakeClock::flush();
    ASSERT_NE(lostDialog(), nullptr);
    EXPECT_EQ(lostDialog()->findChild<QLabel *>("dialogText")->text(), "登录已过期，请重新登录。");
}

TEST_F(HomePageTest, MeTabShowsTheUserIdWithoutANickname) {
    // A plain field, so clearing it tells nobody; the notifyListeners() call after the home is
    // built makes the page read it again.
    svc().nickname.clear();
    auto *home = showHome();
    svc().notifyListeners();
    // Position 2 is the me tab because no portals are set.
    home->selectTab(2);
    auto *me = home->me();
    EXPECT_EQ(me->findChild<QLabel *>("MeName")->text(), "u1");
    EXPECT_EQ(me->findChild<QLabel *>("MeId")->text(), "ID：u1");
    EXPECT_EQ(me->findChild<sarn::Avatar *>("MeAvatar")->name(), "u1");
    // A code with no entry in the language table is shown as it is, while "th" is shown by the
    // language's own name.
    svc().lang = "xx";
    svc().notifyListeners();
    EXPECT_EQ(me->findChild<QLabel *>("MeLangValue")->text(), "xx") << "a code outside the table";
    svc().lang = "th";
    svc().notifyListeners();
    EXPECT_EQ(me->findChild<QLabel *>("MeLangValue")->text(), "ไทย");
    shot("home_me_tab");
}

} // namespace
} // namespace home_test
