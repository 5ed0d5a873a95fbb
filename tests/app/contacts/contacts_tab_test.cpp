/*
 * Runs the contacts tab in a window against a scripted directory and checks its list, entries,
 * count and notices. Most tests script the reply first and then put up the tab, which is enough to
 * start its first load, and wait for the loading flag to fall. After that they read either the
 * texts of the list model or the visibility of named widgets. Replies with a delay hold a load
 * open, so that the states between request and reply can be seen.
 */
#include "app/contacts/contacts_model.h"
#include "app/contacts/contacts_tab.h"
#include "app/contacts/org_page.h"
#include "app/ui/pull_refresh.h"
#include "tests/app/contacts/contacts_fixture.h"

#include <QListView>
#include <QWheelEvent>

#include <functional>
#include <memory>

namespace contacts_test {
namespace {

using sarn::ContactsTab;

class ContactsTabTest : public ContactsTest {
protected:
    // alice, x1 (alias bob), 张伟, 3m and the signed-in user, with one unit.
    void standardDirectory() {
        // No alias is set here: a test that expects "bob" must call setAlias() itself, or x1 stays
        // "xavier". The signed-in user "me" is in the reply on purpose, since the tab has to leave
        // that entry out of its list.
        directoryIs(list({user("alice", "alice"), user("x1", "xavier"), user("me", "Ann"),
                          user("zw", "张伟"), user("m3", "3m")}),
                    list({unit(1, std::nullopt, "总部")}));
    }
    // Returns after the first load has ended, whether it worked or failed. The check is an EXPECT
    // because the ASSERT macros return without a value and cannot be used in a function that
    // returns a pointer.
    ContactsTab *open() {
        auto *tab = show(new ContactsTab());
        EXPECT_TRUE(waitFor([tab] { return !tab->state().loading; }));
        return tab;
    }
    // The flush runs what the launch left queued, so a test can read the regrouped list on its
    // next line without waiting.
    void setAlias(const char *userID, const char *alias) {
        kit::launch(sarn::Remarks::I().set(userID, alias), "alias");
        FakeClock::flush();
    }
};

TEST_F(ContactsTabTest, SectionsCountFooterAndTheSignedInUserFedButNotListed) {
    setAlias("x1", "bob");
    standardDirectory();
    ContactsTab *tab = open();
    // The tester stays attached until the test ends, so it also checks the signals the model sends
    // when the alias changes further down.
    QAbstractItemModelTester tester(tab->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Headers, people and the footer are all rows of one model: three sections, four colleagues
    // and the footer make eight. The footer says 4 while the directory holds 5, because the
    // signed-in user is not counted.
    EXPECT_EQ(texts(*tab->model()),
              (std::vector<QString>{"A", "alice", "B", "bob", "#", "3m", "张伟", "4 位同事"}));
    EXPECT_EQ(child<QLabel>("ContactsCount")->text(), "4");
    EXPECT_TRUE(shown("ContactsCount"));
    EXPECT_EQ(sarn::People::I().members.count("me"), 1u) << "the whole list goes to People";
    EXPECT_EQ(sarn::People::I().members.size(), 5u);
    EXPECT_EQ(tab->state().allMembers.size(), 5u);
    for (const char *entry :
         {"ContactsOrgEntry", "ContactsCreateGroupEntry", "ContactsGroupsEntry"})
        EXPECT_TRUE(shown(entry)) << entry;
    EXPECT_FALSE(shown("ContactsSpinner"));
    EXPECT_FALSE(shown("ContactsFailed"));
    EXPECT_EQ(side.requestsTo(kDirectoryPath).front().header("authorization"),
              QByteArray("Bearer ") + session_test::kToken);
    shot("contacts_tab");

    // A changed alias renames and regroups at once.
    setAlias("x1", "Zora");
    EXPECT_EQ(texts(*tab->model()),
              (std::vector<QString>{"A", "alice", "Z", "Zora", "#", "3m", "张伟", "4 位同事"}));
}

TEST_F(ContactsTabTest, SearchHidesEntriesAndFooterButNotTheCount) {
    setAlias("x1", "Alina");
    standardDirectory();
    ContactsTab *tab = open();
    // The query is trimmed and lower-cased before it is stored. "ali" then finds "alice" by name
    // and x1 by the alias "Alina", although its nickname "xavier" does not contain it.
    type("ContactsSearch", "  ALI ");
    EXPECT_EQ(tab->state().query, "ali");
    EXPECT_EQ(texts(*tab->model()), (std::vector<QString>{"A", "alice", "Alina"}));
    EXPECT_FALSE(shown("ContactsOrgEntry"));
    EXPECT_FALSE(shown("ContactsCreateGroupEntry"));
    EXPECT_FALSE(shown("ContactsGroupsEntry"));
    EXPECT_EQ(child<QLabel>("ContactsCount")->text(), "4");

    type("ContactsSearch", "zw");
    EXPECT_EQ(texts(*tab->model()), (std::vector<QString>{"#", "张伟"})) << "matches the ID";
    // No colleague's name or ID contains "me", so a row here could only be the signed-in user
    // slipping through the filter.
    type("ContactsSearch", "me");
    EXPECT_FALSE(shown("ContactsList")) << "the signed-in user is never listed";
    EXPECT_TRUE(shown("ContactsNoMatch"));
    EXPECT_FALSE(shown("ContactsNoColleagues"));
    shot("contacts_tab_no_match");
}

TEST_F(ContactsTabTest, AFailedReloadKeepsTheListUnderTheNotice) {
    directoryIs(list({user("alice", "alice")}));
    ContactsTab *tab = open();
    EXPECT_FALSE(shown("ContactsOrgEntry")) << "no units, no organisation chart";
    EXPECT_TRUE(shown("ContactsCreateGroupEntry"));
    EXPECT_TRUE(shown("ContactsGroupsEntry"));

    directoryFails();
    // Loading again on the same tab is what makes this a reload: the list from the first load is
    // there to be kept.
    runTask(tab->load());
    EXPECT_TRUE(tab->state().failed);
    EXPECT_TRUE(shown("ContactsFailed"));
    EXPECT_EQ(texts(*tab->model()), (std::vector<QString>{"A", "alice", "1 位同事"}));
    EXPECT_TRUE(shown("ContactsList"));
    shot("contacts_tab_failed");

    directoryIs(list({user("bo", "bo"), user("cy", "cy")}));
    click("emptyStateAction");
    ASSERT_TRUE(waitFor([tab] { return !tab->state().failed; }));
    EXPECT_FALSE(shown("ContactsFailed"));
    EXPECT_EQ(texts(*tab->model()), (std::vector<QString>{"B", "bo", "C", "cy", "2 位同事"}));
}

// Over-scrolling the list at its top, with the wheel or by dragging it down, loads the directory
// again, with the pull indicator shown until the reply is applied.
TEST_F(ContactsTabTest, PullingTheListDownAtItsTopReloadsTheDirectory) {
    const struct {
        const char *how;
        std::function<void(QWidget *viewport)> pull;
    } cases[] = {
        {"wheel",
         [](QWidget *viewport) {
             // The list is already at its top, so upward wheel steps have nothing to scroll and
             // count as over-scrolling.
             for (int i = 0; i < 2; ++i) {
                 QWheelEvent wheel(QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)),
                                   QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                   Qt::NoScrollPhase, false);
                 QApplication::sendEvent(viewport, &wheel);
             }
         }},
        {"drag",
         [](QWidget *viewport) {
             QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
             // The press is at y 10, so y - 10 is the distance dragged: 20, 40, 60 and so on, up
             // to kDragDistance. A distance that is no multiple of 20 would leave the last move
             // short of it.
             for (int y = 30; y <= 10 + sarn::PullRefresh::kDragDistance; y += 20) {
                 // In a move event no button changes, but the left one must be given as held, or
                 // the move is not part of a drag.
                 QMouseEvent move(QEvent::MouseMove, QPointF(30, y),
                                  viewport->mapToGlobal(QPointF(30, y)), Qt::NoButton,
                                  Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(viewport, &move);
             }
             QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(30, 90));
         }},
    };
    directoryIs(list({user("alice", "alice")}));
    ContactsTab *tab = open();
    auto *viewport = child<QListView>("ContactsList")->viewport();
    // Counted after the first load, so each pull can be checked to add exactly one request.
    std::size_t loads = side.requestsTo(kDirectoryPath).size();
    const std::vector<QString> names = {"bo", "cy"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.how);
        // Each round brings a different second name, so the list can show that this round's reply
        // was applied. The delay of 1000 leaves time to look at the indicator and to pull a second
        // time before the reply comes.
        directoryIs(list({user("alice", "alice"),
                          user(names[i].toUtf8().constData(), names[i].toUtf8().constData())}),
                    kit::Value::array(), 1000);
        c.pull(viewport);
        ASSERT_TRUE(waitFor([&] { return side.requestsTo(kDirectoryPath).size() == loads + 1; }));
        loads += 1;
        EXPECT_TRUE(tab->pulling());
        EXPECT_TRUE(shown("ContactsPullIndicator"));
        c.pull(viewport); // a pull while one runs starts no other
        clock.advance(1000);
        // Five rows are a header, alice, a second header, the new name and the footer, which puts
        // the new name at index 3.
        ASSERT_TRUE(waitFor([&] {
            const auto shownNow = texts(*tab->model());
            return !tab->pulling() && shownNow.size() == 5u && shownNow[3] == names[i];
        }));
        EXPECT_FALSE(shown("ContactsPullIndicator"));
        EXPECT_EQ(side.requestsTo(kDirectoryPath).size(), loads);
        EXPECT_TRUE(opened.empty()) << "a drag is no tap on the row under it";
    }
}

TEST_F(ContactsTabTest, FirstLoadStatesAndTheEmptyDirectory) {
    // The signed-in user is the whole directory, so the reply is not empty but the tab has no
    // colleague to list.
    directoryIs(list({user("me", "Ann")}), kit::Value::array(), 1000);
    auto *tab = show(new ContactsTab());
    EXPECT_TRUE(shown("ContactsSpinner"));
    EXPECT_FALSE(shown("ContactsNoColleagues")) << "nothing is empty while loading";
    ASSERT_TRUE(waitFor([tab] { return !tab->state().loading; }));
    EXPECT_FALSE(shown("ContactsSpinner"));
    EXPECT_TRUE(shown("ContactsNoColleagues"));
    EXPECT_FALSE(shown("ContactsCount"));
    EXPECT_FALSE(shown("ContactsList")) << "no footer without colleagues";

    directoryFails();
    // A new tab makes the failure hit a first load, with no earlier list of its own to keep on
    // screen.
    auto *failing = show(new ContactsTab());
    ASSERT_TRUE(waitFor([failing] { return !failing->state().loading; }));
    EXPECT_TRUE(shown("ContactsFailed"));
    EXPECT_FALSE(shown("ContactsNoColleagues"));
}

TEST_F(ContactsTabTest, AReplyForAClosedTabIsDropped) {
    directoryIs(list({user("alice", "alice")}), kit::Value::array(), 1000);
    // This tab is not handed to show(), so the test owns it and deletes it itself.
    auto *tab = new ContactsTab();
    auto finished = std::make_shared<bool>(false);
    // The task and the flag are passed as parameters because those are kept in the coroutine's
    // frame. Captures would live in the lambda object, which is gone at the end of this statement
    // while the coroutine still waits.
    kit::launch(
        [](kit::Task<> load, std::shared_ptr<bool> done) -> kit::Task<> {
            co_await std::move(load);
            *done = true;
        }(tab->load(), finished),
        "closed tab load");
    delete tab;
    ASSERT_TRUE(waitFor([finished] { return *finished; })) << "the load ends all the same";
    // Without a request the empty member list below would prove nothing.
    EXPECT_GE(side.requestsTo(kDirectoryPath).size(), 1u);
    EXPECT_TRUE(sarn::People::I().members.empty()) << "nothing applied after the tab went";
}

TEST_F(ContactsTabTest, TappingAColleagueOpensTheChatUnderTheNickname) {
    setAlias("x1", "bob");
    standardDirectory();
    open();
    // The rows are "A", "alice", "B", "bob", so index 3 is x1; headers count as rows.
    clickRow("ContactsList", 3);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, "xavier") << "the nickname, not the alias";
    EXPECT_EQ(opened[0].userID, "x1");
    EXPECT_EQ(opened[0].groupID, std::nullopt);
}

TEST_F(ContactsTabTest, EntriesLeadToTheirScreens) {
    standardDirectory();
    open();
    click("ContactsOrgEntry");
    auto *org = qobject_cast<sarn::OrgPage *>(nav->top());
    ASSERT_NE(org, nullptr);
    // The one unit has no parent, so it is the single child of the top level.
    EXPECT_EQ(org->tree().children(std::nullopt).size(), 1u);
    nav->pop();
    FakeClock::flush();

    click("ContactsAdd");
    EXPECT_EQ(nav->top()->objectName(), "AddColleaguePage");
    nav->pop();
    FakeClock::flush();

    answer("getJoinedGroupList", FakeImCore::sync, 0, session_test::asJsonText("[]"));
    click("ContactsGroupsEntry");
    EXPECT_EQ(nav->top()->objectName(), "GroupsPage");
    nav->pop();
    FakeClock::flush();

    click("ContactsCreateGroupEntry");
    EXPECT_EQ(nav->top()->objectName(), "MemberPickerPage");
}

} // namespace
} // namespace contacts_test
