// The conversation list tab through its real widgets: tiles, search, empty states, the row
// menu and its IM calls, opening a conversation, the title pill and the connection banner.
#include "app/home/chats_tab.h"
#include "app/stores/announcements.h"
#include "app/stores/remarks.h"
#include "app/ui/status_banner.h"
#include "testing/plain_text_check.h"
#include "tests/app/home/home_fixture.h"

#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

namespace home_test {
namespace {

using sarn::ChatsTab;

// The fixture's helpers read the tab by object names and through its delegate, so a renamed widget
// breaks them at run time and not at compile time. They flush the fake clock after each step that
// shows, types or opens something, so a test can check the widgets straight away.
class ChatsTabTest : public HomeTest {
protected:
    // Conversations listed before this call are there from the first fill; those listed later
    // reach the open tab as a refresh. The tests use both orders on purpose.
    ChatsTab *showTab() {
        auto *tab = show(new ChatsTab());
        FakeClock::flush();
        return tab;
    }
    // The page the list area shows: "ChatsList", "ChatsEmpty" or "ChatsNoMatch".
    static QString body(ChatsTab *tab) {
        // findChild without a name takes the first stacked widget it finds under the tab, so
        // another one added to the tab could change what this reads.
        return tab->findChild<QStackedWidget *>()->currentWidget()->objectName();
    }
    // Asks the delegate for the text of each model row, so rows scrolled out of sight are included
    // and the remark shows in place of the name where one is set.
    static QStringList titles(ChatsTab *tab) {
        QStringList out;
        for (int i = 0; i < tab->model()->rowCount(); ++i)
            out << tab->delegate()->textsOf(i).title;
        return out;
    }
    // Replaces the query instead of adding to it. The keys arrive one at a time, so typing "bob"
    // also takes the list through "b" and "bo". An empty `text` types nothing and just clears the
    // field.
    void search(ChatsTab *tab, const QString &text) {
        auto *field = tab->findChild<QLineEdit *>("ChatsSearch");
        field->clear();
        QTest::keyClicks(field, text);
        FakeClock::flush();
    }
    // Opens the row menu of `row`; the menu stays open for the test to read or choose.
    void openMenu(ChatsTab *tab, int row) {
        // The menu's task is launched and not run to its end, because it waits for a choice that
        // the test makes only after this returns.
        kit::launch(tab->_contextMenu(row, tab->mapToGlobal(QPoint(40, 120))), "menu");
        FakeClock::flush();
    }
};

// Two empty pages are told apart: one for having no conversations, one for a query that hides
// those there are. The first wins while the list is empty, even with a query typed.
TEST_F(ChatsTabTest, EmptyListAndASearchWithoutMatch) {
    auto *tab = showTab();
    EXPECT_EQ(body(tab), "ChatsEmpty");
    auto *empty = tab->findChild<QWidget *>("ChatsEmpty");
    QStringList texts;
    // The heading must equal a whole label, while the hint is looked for in the joined text and so
    // may be part of a longer label.
    for (auto *l : empty->findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("还没有聊天"));
    EXPECT_TRUE(texts.join('|').contains("到「通讯录」找同事发起聊天，或先建一个群"));
    shot("chats_empty");
    search(tab, "zzz");
    EXPECT_EQ(body(tab), "ChatsEmpty") << "no conversations at all, whatever the query";

    // "zzz" is still in the field, so the arriving conversation is filtered at once: neither "Bob"
    // nor "lunch?" contains it, and the page changes without another key.
    list({{.id = "si_u1_u2", .userID = "u2", .showName = "Bob", .text = "lunch?"}});
    EXPECT_EQ(body(tab), "ChatsNoMatch");
    QStringList noMatch;
    for (auto *l : tab->findChild<QWidget *>("ChatsNoMatch")->findChildren<QLabel *>())
        noMatch << l->text();
    EXPECT_TRUE(noMatch.contains("没有找到相关会话"));
    EXPECT_TRUE(noMatch.join('|').contains("换个关键词试试"));
    shot("chats_no_match");
}

// The title shown and the text searched differ on purpose here: u3 is shown as "Boss" but is found
// by showName or preview. "report" finds that row through "Quarterly REPORT", whereas "boss" finds
// nothing although it is on the tile.
TEST_F(ChatsTabTest, SearchMatchesNamesAndPreviewsButNotRemarks) {
    runTask(sarn::Remarks::I().set("u3", "Boss"));
    list({
        {.id = "si_u1_u2", .userID = "u2", .showName = "Bob Li", .text = "see you"},
        {.id = "si_u1_u3", .userID = "u3", .showName = "Carol", .text = "Quarterly REPORT"},
        {.id = "sg_g1", .groupID = "g1", .showName = "Team", .text = "hello"},
    });
    auto *tab = showTab();
    struct Case {
        QString typed;
        QStringList shown;
    };
    // The cases also fix that blanks around the query are dropped ("  bob " finds "Bob Li") and
    // that letter case does not count, in the query ("HELLO") or in the preview ("REPORT").
    const Case cases[] = {
        {"", {"Bob Li", "Boss", "Team"}},
        {"  bob ", {"Bob Li"}},
        {"report", {"Boss"}},
        {"HELLO", {"Team"}},
        {"boss", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        search(tab, c.typed);
        EXPECT_EQ(titles(tab), c.shown);
        // The page must follow the filtered rows, so a case with no titles has to show the
        // no-match page and not an empty list.
        EXPECT_EQ(body(tab), c.shown.isEmpty() ? "ChatsNoMatch" : "ChatsList");
    }
}

// Each conversation carries several edge cases at once: the largest exact badge with a draft, a
// muted one over the limit with a remark and no time, and a nameless group with a blank draft.
TEST_F(ChatsTabTest, TilesShowTitlesDraftsTimesAndBadges) {
    runTask(sarn::Remarks::I().set("u3", "Boss"));
    // Drafts are loaded before any is set and flushed before the tab is built, so the tiles start
    // from settled drafts. The keys are "u:" or "g:" plus the peer or group id, as conversationKey
    // builds them.
    runTask(sarn::Drafts::I().ensureLoaded());
    sarn::Drafts::I().set("u:u2", "line one\nline two");
    sarn::Drafts::I().set("g:g2", "   ");
    runTask(sarn::Drafts::I().flush());
    const std::int64_t now = kit::Clock::I().now();
    // The badge shows numbers up to 99, so 99 stays "99" and 100 becomes "99+". The title pill
    // adds the muted conversation too: 99 + 100 + 0 = 199, again shown as "99+".
    list({
        {.id = "si_u1_u2",
         .userID = "u2",
         .showName = "Bob",
         .unread = 99,
         .text = "hi",
         .sendTime = now},
        {.id = "si_u1_u3",
         .userID = "u3",
         .showName = "Carol",
         .unread = 100,
         .recvMsgOpt = 2,
         .text = "x"},
        {.id = "sg_g2", .groupID = "g2", .unread = 0, .text = "plain"},
    });
    auto *tab = showTab();
    shot("chats_tiles");
    const auto bob = tab->delegate()->textsOf(0);
    EXPECT_EQ(bob.title, "Bob");
    // The draft replaces the preview "hi", and its line break becomes a blank because the tile has
    // a single line for it.
    EXPECT_EQ(bob.line, "[草稿] line one line two");
    EXPECT_TRUE(bob.draft);
    EXPECT_EQ(bob.badge, "99");
    // Only the presence of a time is checked, so the wording of the label can change without
    // breaking this test.
    EXPECT_FALSE(bob.time.isEmpty());
    const auto carol = tab->delegate()->textsOf(1);
    EXPECT_EQ(carol.title, "Boss") << "the remark on the tile";
    EXPECT_EQ(carol.badge, "99+");
    EXPECT_TRUE(carol.muted);
    EXPECT_EQ(carol.time, "") << "no send time";
    const auto group = tab->delegate()->textsOf(2);
    EXPECT_EQ(group.title, "sg_g2") << "a group without a name";
    EXPECT_FALSE(group.draft) << "a blank draft does not count";
    EXPECT_EQ(group.badge, "");
    auto *pill = tab->findChild<QLabel *>("ChatsUnread");
    EXPECT_TRUE(pill->isVisibleTo(tab));
    EXPECT_EQ(pill->text(), "99+") << "199 unread in all";

    // The conversation opens with its showName, not the remark.
    std::vector<std::pair<QString, std::optional<QString>>> opened;
    // Replaces the function that builds the chat page, to record what the tab asks for, and
    // returns a bare widget for the tab to open. It holds `opened` by reference, so it must not be
    // called after this test ends.
    sarn::screens().chat = [&](const QString &title, const std::optional<QString> &userID,
                               const std::optional<QString> &groupID,
                               const std::optional<sarn::SharedContent> &) -> QWidget * {
        EXPECT_FALSE(groupID.has_value());
        opened.emplace_back(title, userID);
        return new QWidget();
    };
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the list
    // widget around it.
    const QRect second = tab->list()->visualRect(tab->model()->index(1));
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, second.center());
    FakeClock::flush();
    // Stops here if nothing opened, as the next lines read the first entry.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "Carol");
    EXPECT_EQ(opened[0].second, std::optional<QString>("u3"));
}

// A receive option of 1 counts as muted, just like the 2 that muting sends. With nothing unread
// the menu has no item to mark the conversation as read.
TEST_F(ChatsTabTest, AMutedReadConversationsMenuUnmutesWithReceiveOptionZero) {
    list({{.id = "si_u1_u2", .userID = "u2", .showName = "Bob", .unread = 0, .recvMsgOpt = 1}});
    auto *tab = showTab();
    // The answer is set before the menu opens, so the call finds it ready once the item is chosen.
    answer("setConversation", FakeImCore::sync, 0, "null");
    openMenu(tab, 0);
    EXPECT_EQ(menuLabels(), QStringList({"置顶", "取消免打扰", "隐藏会话", "删除会话"}));
    shot("chats_row_menu");
    ASSERT_TRUE(chooseInMenu("取消免打扰"));
    // The call follows the choice with some delay, so the test waits for it before parsing its
    // arguments.
    ASSERT_TRUE(waitFor([&] { return argsOf("setConversation").size() == 1; }));
    const auto args = kit::Value::parse(argsOf("setConversation")[0]);
    EXPECT_EQ(args["conversationID"], "si_u1_u2");
    // The whole request object is compared: a menu action that also sent another setting, such as
    // the pin, would fail here.
    EXPECT_EQ(args["req"], kit::Value({{"recvMsgOpt", 0}})) << args.dump();
}

// One tab goes through the whole table, so each case also checks that the menu is built from the
// conversation as it is now and not from the case before.
TEST_F(ChatsTabTest, MenuItemsFollowTheConversationAndEachRunsItsCall) {
    struct Case {
        const char *why;
        Conv conv;
        QStringList items;
        QString choice;
        std::string method;
        kit::Value req; // setConversation's "req"; null for other calls
    };
    // The first item appears only for unread messages, and the pin item changes its label and its
    // value with the pinned state. Hiding and marking as read send no "req", so theirs is null and
    // is not compared.
    const Case cases[] = {
        {"unread and plain",
         {.id = "c1", .userID = "u2", .unread = 3},
         {"标为已读", "置顶", "消息免打扰", "隐藏会话", "删除会话"},
         "标为已读",
         "markConversationMessageAsRead",
         nullptr},
        {"pinned",
         {.id = "c2", .userID = "u2", .pinned = true},
         {"取消置顶", "消息免打扰", "隐藏会话", "删除会话"},
         "取消置顶",
         "setConversation",
         {{"isPinned", false}}},
        {"pin",
         {.id = "c3", .userID = "u2"},
         {"置顶", "消息免打扰", "隐藏会话", "删除会话"},
         "置顶",
         "setConversation",
         {{"isPinned", true}}},
        {"mute",
         {.id = "c4", .userID = "u2"},
         {"置顶", "消息免打扰", "隐藏会话", "删除会话"},
         "消息免打扰",
         "setConversation",
         {{"recvMsgOpt", 2}}},
        {"hide",
         {.id = "c5", .userID = "u2"},
         {"置顶", "消息免打扰", "隐藏会话", "删除会话"},
         "隐藏会话",
         "hideConversation",
         nullptr},
    };
    auto *tab = showTab();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        for (const char *m :
             {"setConversation", "hideConversation", "markConversationMessageAsRead"})
            answer(m, FakeImCore::sync, 0, "null");
        // The new list replaces the one of the case before, which leaves this case's conversation
        // alone in row 0.
        list({c.conv});
        // The calls recorded add up over the cases, and three of them use setConversation. The
        // count is therefore taken before the choice: the second of them starts at 1 and waits for
        // 2.
        const auto before = argsOf(c.method).size();
        openMenu(tab, 0);
        EXPECT_EQ(menuLabels(), c.items);
        ASSERT_TRUE(chooseInMenu(c.choice));
        ASSERT_TRUE(waitFor([&] { return argsOf(c.method).size() == before + 1; }));
        // The newest entry is the one this case caused; earlier ones belong to other cases.
        const auto args = kit::Value::parse(argsOf(c.method).back());
        EXPECT_EQ(args["conversationID"], c.conv.id);
        if (!c.req.is_null()) {
            EXPECT_EQ(args["req"], c.req);
        }
    }
}

// Both halves end without a change in the core: a refused pin has to tell the user, and deleting
// must wait for an answer to its question.
TEST_F(ChatsTabTest, AFailedPinShowsTheErrorAndDeleteAsksFirst) {
    list({{.id = "c1", .userID = "u2", .showName = "Bob"}});
    auto *tab = showTab();
    answer("setConversation", FakeImCore::sync, 1302, "no such conversation");
    openMenu(tab, 0);
    ASSERT_TRUE(chooseInMenu("置顶"));
    // Only the fixed start of the message is checked, which leaves the text after it free to vary
    // with the error.
    ASSERT_TRUE(waitFor([&] { return snack().startsWith("操作失败："); })) << snack().toStdString();

    openMenu(tab, 0);
    ASSERT_TRUE(chooseInMenu("删除会话"));
    FakeClock::flush();
    QPushButton *no = nullptr;
    // The dialog's buttons share one object name, so the one that cancels is found by its label.
    for (auto *b : window.findChildren<QPushButton *>("dialogButton"))
        if (b->text() == "取消") no = b;
    // A missing dialog must stop the test here, since the click below needs a real button.
    ASSERT_NE(no, nullptr);
    shot("chats_delete_question");
    QTest::mouseClick(no, Qt::LeftButton);
    FakeClock::flush();
    EXPECT_EQ(count("clearConversationAndDeleteAllMsg"), 0) << "取消 deletes nothing";
}

// The banner depends on the connection state and on whether the session was online before; the
// announcement row depends on the store's items and on the query.
TEST_F(ChatsTabTest, TheConnectionBannerAndTheAnnouncementRow) {
    auto *tab = showTab();
    auto *banner = tab->findChild<sarn::StatusBanner *>("ChatsConnBanner");
    struct Case {
        sarn::ConnState state;
        bool wasOnline;
        QString text;
        bool busy;
    };
    // Connecting is shown only after the session has been online: the same state gives "正在重新连接…"
    // with wasOnline true and no banner with false, so a first connection stays quiet. Only
    // reconnecting shows as busy.
    const Case cases[] = {
        {sarn::ConnState::failed, false, "网络不可用，消息暂时收不到，恢复后自动同步", false},
        {sarn::ConnState::connecting, true, "正在重新连接…", true},
        {sarn::ConnState::connecting, false, "", false},
        {sarn::ConnState::connected, true, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        svc().connState = c.state;
        svc().wasOnline = c.wasOnline;
        svc().notifyListeners();
        // isVisibleTo asks whether the banner would show if the tab did, so the result does not
        // depend on the window around it.
        EXPECT_EQ(banner->isVisibleTo(tab), !c.text.isEmpty());
        if (!c.text.isEmpty()) {
            EXPECT_EQ(banner->text(), c.text);
            EXPECT_EQ(banner->busy(), c.busy);
        }
    }

    auto &store = sarn::Announcements::I();
    sarn::Announcement a;
    a.id = 7;
    a.title = "Office closed Friday";
    a.important = true;
    // The copy keeps `important` set. Both items must have it, or the second could not take over
    // the banner when the first is closed.
    sarn::Announcement b = a;
    b.id = 8;
    b.title = "New canteen";
    store.items = {a, b};
    store.notifyListeners();
    auto *row = tab->findChild<QWidget *>("ChatsAnnouncementRow");
    EXPECT_TRUE(row->isVisibleTo(tab));
    // The row counts both unread items, while the banner below shows one title at a time,
    // beginning with the first item.
    EXPECT_EQ(tab->findChild<QLabel *>("ChatsAnnouncementUnread")->text(), "2");
    auto *strip = tab->findChild<QWidget *>("ChatsAnnouncementBanner");
    EXPECT_TRUE(strip->isVisibleTo(tab));
    EXPECT_EQ(tab->findChild<QLabel *>("ChatsAnnouncementBannerTitle")->text(),
              "Office closed Friday");
    shot("chats_announcements");
    QTest::mouseClick(tab->findChild<QToolButton *>("ChatsAnnouncementBannerClose"),
                      Qt::LeftButton);
    EXPECT_EQ(tab->findChild<QLabel *>("ChatsAnnouncementBannerTitle")->text(), "New canteen")
        << "the next important unread one takes its place";
    search(tab, "x");
    EXPECT_FALSE(row->isVisibleTo(tab)) << "a query hides the row";
    // Clearing the query must bring the row back without another notice from the store.
    search(tab, "");
    EXPECT_TRUE(row->isVisibleTo(tab));
}

// Announcements come from the side server and may be markup: the banner and the row show them as
// typed.
TEST_F(ChatsTabTest, AnnouncementTitlesShowAsTyped) {
    auto *tab = showTab();
    auto &store = sarn::Announcements::I();
    std::vector<sarn::Announcement> items;
    for (const QString &t : testing_support::hostileTexts()) {
        sarn::Announcement a;
        // The ids count from 1: size() is read before push_back, so the first item gets 0 + 1.
        // Distinct ids keep the announcements apart.
        a.id = int(items.size()) + 1;
        a.title = t;
        a.important = true;
        items.push_back(a);
    }
    store.items = items;
    store.notifyListeners();
    FakeClock::flush();
    shot("chats_announcements_hostile");
    // The first text is the one expected on the banner, since the items are in the order of the
    // texts and each of them is important.
    const QString first = testing_support::hostileTexts().front();
    EXPECT_EQ(tab->findChild<QLabel *>("ChatsAnnouncementBannerTitle")->text(), first);
    EXPECT_GT(testing_support::expectShownAsTyped(tab), 0);
}

// A refresh reaches the rows as the changes it made: the lifted conversation moves, nothing is
// rebuilt, and a running search keeps to its matches as conversations change under it.
TEST_F(ChatsTabTest, ARefreshMovesOnlyWhatChangedAlsoDuringASearch) {
    const std::vector<Conv> convs = {
        {.id = "si_u1_u2", .userID = "u2", .showName = "Bob", .text = "lunch?", .sendTime = 4000},
        {.id = "si_u1_u3", .userID = "u3", .showName = "Carol", .text = "report", .sendTime = 3000},
        {.id = "si_u1_u4", .userID = "u4", .showName = "Bobby", .text = "ok", .sendTime = 2000},
        {.id = "sg_g1", .groupID = "g1", .showName = "Team", .text = "hello", .sendTime = 1000},
    };
    list(convs);
    auto *tab = showTab();
    // Counting starts after the tab is filled, so the rows of the first fill are not in the
    // numbers.
    int resets = 0, moves = 0, inserted = 0, removed = 0;
    auto *model = tab->model();
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, [&] { ++moves; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });

    Conv team = convs[3];
    team.text = "new plan";
    team.unread = 1;
    team.sendTime = 5000;
    // Only Team changes place, from row 3 to row 0, and the other three keep their order. That is
    // one move, where removing and inserting the row again would show up in the sum below.
    list({team, convs[0], convs[1], convs[2]});
    EXPECT_EQ(titles(tab), QStringList({"Team", "Bob", "Carol", "Bobby"}));
    // Only the end of the line is compared, so other text may stand before the preview.
    EXPECT_TRUE(tab->delegate()->textsOf(0).line.endsWith("new plan"))
        << tab->delegate()->textsOf(0).line.toStdString();
    EXPECT_EQ(tab->delegate()->textsOf(0).badge, "1");
    EXPECT_EQ(tab->findChild<QLabel *>("ChatsUnread")->text(), "1");
    EXPECT_EQ(moves, 1);
    // None of the three counts can go below zero, so a sum of 0 means that each is 0.
    EXPECT_EQ(inserted + removed + resets, 0);

    // From here the model holds only part of the list, and each refresh has to be turned into
    // changes of the shown rows.
    search(tab, "bob");
    EXPECT_EQ(titles(tab), QStringList({"Bob", "Bobby"}));
    // Bobby writes; Carol's new message now matches; Team is hidden.
    Conv bobby = convs[2];
    bobby.text = "here";
    bobby.unread = 2;
    Conv carol = convs[1];
    carol.text = "ask bob";
    // The rows follow the order in which the list arrives, not the times in it: Bobby still
    // carries 2000 and Bob 4000, yet Bobby comes first. Carol appears because her preview "ask
    // bob" now matches.
    list({bobby, carol, convs[0]});
    EXPECT_EQ(titles(tab), QStringList({"Bobby", "Carol", "Bob"}));
    EXPECT_EQ(tab->delegate()->textsOf(0).badge, "2");
    // With Carol's old text "report" back, neither her name nor her preview holds "bob", so her
    // row has to leave although she is still in the list.
    list({bobby, convs[1], convs[0]});
    EXPECT_EQ(titles(tab), QStringList({"Bobby", "Bob"})) << "Carol's match went with her message";
    search(tab, "");
    EXPECT_EQ(titles(tab), QStringList({"Bobby", "Carol", "Bob"}));
    // This covers the typing and clearing of queries too, as the counter has run since the tab was
    // shown: a new filter must also work by row changes.
    EXPECT_EQ(resets, 0);
}

// A change event of the IM core reaches the rows as one move, and the list places its rows by
// arithmetic: where a row is and which row is at a point, scrolling, keys, clicks and the
// painted pixels are those of a plain QListView over the same model and delegate.
TEST_F(ChatsTabTest, AChangeEventMovesOneRowAndRowsArePlacedByArithmetic) {
    // The times fall by one per row, so the peers start in number order, and any time above 10,000
    // belongs at the top.
    std::vector<Conv> convs;
    for (int i = 0; i < 40; ++i)
        convs.push_back({.id = "si_u1_p" + std::to_string(i),
                         .userID = "p" + std::to_string(i),
                         .showName = "Peer " + std::to_string(i),
                         .text = "note " + std::to_string(i),
                         .sendTime = 10'000 - i});
    list(convs);
    auto *tab = showTab();
    auto *view = tab->list();
    auto *model = tab->model();
    const int h = sarn::ConversationDelegate::kHeight;
    // The number of reloads so far is the baseline. An event that led to fetching the whole list
    // again would raise it.
    const int reloads = count("getAllConversationList");
    int resets = 0, moves = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, [&] { ++moves; });

    Conv lifted = convs[30];
    lifted.unread = 3;
    lifted.text = "urgent";
    lifted.sendTime = 20'000;
    // Calls the listener directly, the way the core reports a change, with the record parsed from
    // JSON. This path applies one conversation, unlike list(), which hands over a complete list.
    chatcore::ChatCore::iMManager().conversationManager.listener->conversationChanged(
        {chatcore::ConversationInfo::fromJson(lifted.json())});
    FakeClock::flush();
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(count("getAllConversationList"), reloads) << "the event is applied, not reloaded";
    EXPECT_EQ(titles(tab).front(), "Peer 30");
    EXPECT_EQ(tab->delegate()->textsOf(0).badge, "3");
    // Peer 30 is the only conversation with unread messages, so the total must equal its own
    // count.
    EXPECT_EQ(tab->findChild<QLabel *>("ChatsUnread")->text(), "3");

    auto *bar = view->verticalScrollBar();
    const int shown = view->viewport()->height();
    ASSERT_GT(shown, 2 * h);
    // The range is the height of the rows minus what is visible, so the last row ends exactly at
    // the lower edge when the bar is at its maximum.
    EXPECT_EQ(bar->maximum(), 40 * h - shown);
    // Stops 10 pixels into row 5. Row 5 then starts at -10, row 6 at h - 10 and row 9 at 4h - 10,
    // which is what the loop computes.
    bar->setValue(5 * h + 10);
    for (const int row : {5, 6, 9}) {
        const QRect r = view->visualRect(model->index(row));
        EXPECT_EQ(r, QRect(0, row * h - 5 * h - 10, view->viewport()->width(), h)) << row;
        EXPECT_EQ(view->indexAt(r.center()).row(), row);
        // Row 5 starts above the viewport, so its top left corner is not a point where a row can
        // be looked up.
        if (r.top() >= 0) {
            EXPECT_EQ(view->indexAt(r.topLeft()).row(), row);
        }
    }
    // By arithmetic alone this point would fall in row 5, which reaches 10 pixels above the edge.
    // Points outside the viewport must give no row all the same.
    EXPECT_FALSE(view->indexAt(QPoint(10, -1)).isValid());

    // The pixels of a plain QListView showing the same rows at the same scroll position.
    QListView plain;
    plain.setModel(model);
    plain.setItemDelegate(tab->delegate());
    plain.setUniformItemSizes(true);
    plain.setFrameShape(QFrame::NoFrame);
    plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both views show their scroll bar permanently, so the bar takes the same width from each and
    // the rows are equally wide.
    plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    plain.resize(view->size());
    plain.show();
    FakeClock::flush();
    // Set only after the view has been shown and flushed, because a value beyond a range not yet
    // computed would be cut down to that range.
    plain.verticalScrollBar()->setValue(bar->value());
    FakeClock::flush();
    // Images of different sizes would never be equal, so a mismatch in the set-up is reported here
    // and not as a painting fault.
    ASSERT_EQ(plain.viewport()->size(), view->viewport()->size());
    // The mouse is over neither.
    for (QWidget *w : {plain.viewport(), view->viewport()}) {
        // A row under the mouse may be painted differently, so both viewports are told that the
        // mouse has left.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }
    EXPECT_TRUE(plain.viewport()->grab().toImage() == view->viewport()->grab().toImage());
    plain.hide();

    // Keys move the current row and scroll it into sight.
    view->setFocus();
    view->setCurrentIndex(model->index(6));
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 7);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->currentIndex().row(), 39);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(view, Qt::Key_PageUp);
    // The division drops the part of a row: a viewport of eight and a half rows gives 8, and the
    // current row goes from 39 to 31.
    EXPECT_EQ(view->currentIndex().row(), 39 - shown / h);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_EQ(bar->value(), 0);

    // A reload that drops conversations shortens the scroll range; a click opens what is there.
    std::vector<Conv> fewer(convs.begin(), convs.begin() + 10);
    list(fewer);
    EXPECT_EQ(model->rowCount(), 10);
    // If ten rows fit into the viewport the difference is negative, and the range must then be 0.
    EXPECT_EQ(bar->maximum(), std::max(0, 10 * h - shown));
    std::vector<QString> opened;
    sarn::screens().chat = [&](const QString &title, const std::optional<QString> &,
                               const std::optional<QString> &,
                               const std::optional<sarn::SharedContent> &) -> QWidget * {
        opened.push_back(title);
        return new QWidget();
    };
    // The position comes from the shortened list, so the click also checks that placing and hit
    // testing agree after the removal.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(model->index(2)).center());
    FakeClock::flush();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "Peer 2");
    EXPECT_EQ(resets, 0);
}

} // namespace
} // namespace home_test
