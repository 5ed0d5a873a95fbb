// The wide desktop shell: the switch between the homes at 760 px, the rail, the list pane, the
// splitter, the content pane and its routing, and the keyboard shortcuts. The conversation
// screen is the real one over the fake IM core.
#include "app/chat/chat_page.h"
#include "app/desktop/chat_pane.h"
#include "app/desktop/desktop_controller.h"
#include "app/desktop/desktop_services.h"
#include "app/home/desktop_rail.h"
#include "app/home/desktop_shell.h"
#include "app/home/home_page.h"
#include "app/home/me_tab.h"
#include "app/home/more_tab.h"
#include "app/home/tab_bar.h"
#include "app/stores/portals.h"
#include "app/ui/avatar.h"
#include "app/ui/reading_width.h"
#include "tests/app/home/home_fixture.h"

#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>

namespace home_test {
namespace {

using sarn::DesktopController;
using sarn::DesktopHome;
using sarn::DesktopShell;

// Drives the real DesktopHome through window width, mouse and keys, and reads the result back from
// the controller, the rail and the content pane. Call showDesk() before the other helpers:
// shell(), ctl() and contentChat() all go through `desk`. The SetUp answers are synchronous, so
// opening a conversation needs no waiting for the IM core.
class DesktopShellTest : public HomeTest {
protected:
    // The base signs the user in first. The answers added here have to be in place before a test
    // builds the home, because widgets start asking as soon as a conversation opens.
    void SetUp() override {
        HomeTest::SetUp();
        answer("getConversationIDBySessionType", FakeImCore::sync, 0, R"("si_u1_u2")");
        answer("getBlacklist", FakeImCore::sync, 0, session_test::asJsonText("[]"));
        answer("markConversationMessageAsRead", FakeImCore::sync, 0, "null");
        answer("setAppBadge", FakeImCore::sync, 0, "null");
        // An empty page with isEnd set describes a conversation with no history, so the screen has
        // nothing more to load in either direction.
        const std::string empty = session_test::asJsonText(
            R"({"messageList":[],"isEnd":true,"lastMinSeq":0,"errCode":0,"errMsg":""})");
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, empty);
        answer("getAdvancedHistoryMessageListReverse", FakeImCore::sync, 0, empty);
        side.on("GET", account_test::kStatusPath,
                testing_support::ScriptedReply::json(200, {{"mustChangePassword", false}}));
        // The portals live in a singleton, so they are emptied before and after each test; with
        // none, the rail starts with three items.
        setPortals({});
    }
    void TearDown() override {
        setPortals({});
        HomeTest::TearDown();
    }

    // The width is set before the home is built, so the first layout is already the wanted one.
    // Below 760 the result has a home() and no shell(). The window must be active because key()
    // depends on a focused widget.
    DesktopHome *showDesk(int width = 1120) {
        setWidth(width);
        desk = show(new DesktopHome());
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
        return desk;
    }
    // The navigator (and so the home) gets exactly `width` logical pixels.
    void setWidth(int width) {
        // The switch between the two homes happens while this settles, so pointers taken from the
        // old shell() or home() must be fetched again after crossing 760.
        window.resize(width, 700);
        settle();
    }
    // Clock work can queue events and events can queue clock work, so the two take turns for four
    // rounds. Results that may need longer, such as a restored draft, are awaited with waitFor
    // instead.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            FakeClock::flush();
            QApplication::processEvents();
        }
    }
    // Null while the window is narrow, which makes ctl() unusable then as well.
    DesktopShell *shell() const { return desk->shell(); }
    DesktopController *ctl() const { return shell()->controller(); }
    // Assigning the vector alone signals nothing; the notification is what makes a visible rail or
    // page follow the new list.
    static void setPortals(std::vector<sarn::Portal> portals) {
        sarn::Portals::I().portals = std::move(portals);
        sarn::Portals::I().notifyListeners();
    }
    // The conversation screen on top of the content pane, if that is what it shows.
    sarn::ChatPage *contentChat() const {
        // Gives null for the placeholder, and also for a page wrapped in ReadingWidth or pushed
        // over the conversation.
        return qobject_cast<sarn::ChatPage *>(shell()->content()->top());
    }
    // Passes a null chat through as null, so a test can assert on the result instead of crashing.
    static QPlainTextEdit *composer(QWidget *chat) {
        return chat ? chat->findChild<QPlainTextEdit *>() : nullptr;
    }
    // The key goes to the focused widget, as a real press would, and to the shell when nothing has
    // focus. A shortcut is therefore tried from wherever the test left the focus.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget *target = QApplication::focusWidget();
        QTest::keyClick(target ? target : shell(), Qt::Key(k), mods);
        settle();
    }
    // Send times fall from 3000 to 1000, so the rows are u2, g1, u3 with the keys "u:u2", "g:g1"
    // and "u:u3". The last one has no show name on purpose, to exercise the title fallback.
    void threeConversations() {
        list({{.id = "si_u1_u2", .userID = "u2", .showName = "Bob", .sendTime = 3000},
              {.id = "sg_g1", .groupID = "g1", .showName = "Team", .sendTime = 2000},
              {.id = "si_u1_u3", .userID = "u3", .sendTime = 1000}});
    }

    // Null until showDesk() runs; the accessors above dereference it unchecked.
    DesktopHome *desk = nullptr;
};

// Walks 760, 759, 760 to prove the limit to the pixel, then 700 and 1120 for the selected tab. The
// state under test is the tab pages, the search text, the open conversation and its unsent text.
TEST_F(DesktopShellTest, TheHomeSwitchesAt760BothWaysKeepingTheConversationTabsAndDraft) {
    threeConversations();
    showDesk(760);
    ASSERT_NE(shell(), nullptr) << "760 px is wide";
    EXPECT_EQ(desk->home(), nullptr);
    // Kept across the switches on purpose: the later comparisons with this pointer show that the
    // page is handed over and not rebuilt.
    auto *chats = shell()->tabs().chats;
    // Bob heads the list and also matches "b", so row 0 is u2 however the search acts on the rows.
    chats->search()->setText("b");
    chats->_open(0);
    settle();
    ASSERT_NE(contentChat(), nullptr);
    EXPECT_EQ(contentChat()->userID, std::optional<QString>("u2"));
    ASSERT_NE(composer(contentChat()), nullptr);
    QTest::keyClicks(composer(contentChat()), "half a thought");
    settle();
    shot("shell_760_chat_with_draft");

    setWidth(759);
    ASSERT_NE(desk->home(), nullptr) << "759 px is narrow";
    EXPECT_EQ(desk->shell(), nullptr);
    EXPECT_EQ(desk->home()->chats(), chats) << "the same tab page goes over";
    EXPECT_EQ(chats->search()->text(), "b");
    // Two routes: the home itself and the conversation that was in the content pane.
    ASSERT_EQ(nav->routes().size(), 2u) << "the conversation is a page over the narrow home";
    auto *page = qobject_cast<sarn::ChatPage *>(nav->top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userID, std::optional<QString>("u2"));
    // isVisibleTo asks whether the button would show if the page did, so the answer does not
    // depend on the page being on screen at this moment.
    EXPECT_TRUE(page->findChild<QWidget *>("ChatBack")->isVisibleTo(page)) << "a way back";
    // This is a new composer, and its text may arrive after settle() has returned, hence the wait.
    ASSERT_TRUE(waitFor([&] { return composer(page)->toPlainText() == "half a thought"; }));
    shot("shell_759_narrow_chat");

    setWidth(760);
    ASSERT_NE(shell(), nullptr);
    // Back to the home alone: the conversation moved into the pane, so it must not stay open as a
    // full page too.
    EXPECT_EQ(nav->routes().size(), 1u) << "the full page closed";
    EXPECT_EQ(shell()->tabs().chats, chats);
    ASSERT_NE(contentChat(), nullptr);
    EXPECT_EQ(contentChat()->userID, std::optional<QString>("u2"));
    EXPECT_EQ(ctl()->selectedKey(), "u:u2");
    EXPECT_FALSE(contentChat()->findChild<QWidget *>("ChatBack")->isVisibleTo(contentChat()))
        << "the pane's first page has nothing to go back to";
    ASSERT_TRUE(
        waitFor([&] { return composer(contentChat())->toPlainText() == "half a thought"; }));

    // The selected tab goes over too: the contacts tab stays selected both ways (once the
    // conversation is closed, which would bring the conversation list back).
    ctl()->selectTab(1);
    setWidth(700);
    ASSERT_NE(desk->home(), nullptr);
    EXPECT_EQ(desk->home()->shownPage(), desk->home()->contacts());
    // Popping the conversation leaves nothing for the next shell to take over, so at 1120 it
    // starts on the placeholder and tab 1 can stay selected.
    ASSERT_TRUE(nav->pop());
    settle();
    setWidth(1120);
    ASSERT_NE(shell(), nullptr);
    EXPECT_EQ(shell()->shownPage(), shell()->tabs().contacts);
    EXPECT_EQ(ctl()->tab, 1);
    EXPECT_EQ(shell()->content()->top(), shell()->placeholder());
}

// Checks the pixel positions of the columns first, then drags the splitter past both limits.
TEST_F(DesktopShellTest, TheLayoutAndTheSplitterClampedTo280And460) {
    showDesk();
    ASSERT_NE(shell(), nullptr);
    EXPECT_EQ(shell()->rail()->width(), sarn::DesktopRail::kWidth);
    EXPECT_EQ(shell()->listWidth(), 340) << "a new shell starts at 340";
    EXPECT_EQ(shell()->listPane()->width(), 340);
    EXPECT_EQ(shell()->splitter()->width(), 6);
    EXPECT_EQ(shell()->listPane()->x(), 68 + 1);
    // The columns add up from the left: 68 for the rail, 1 beside it, 340 for the list and 6 for
    // the splitter put the content at x = 415. With the list at 460 it moves to 535.
    EXPECT_EQ(shell()->content()->x(), 68 + 1 + 340 + 6);
    EXPECT_EQ(shell()->content()->top(), shell()->placeholder());
    EXPECT_EQ(shell()->placeholder()->findChild<QLabel *>("ShellPlaceholderTitle")->text(),
              "选择一个会话开始聊天");
    shot("shell_placeholder");

    auto *handle = shell()->splitter();
    // Sends raw mouse events to the splitter. The global start point is taken once, before the
    // press, because the handle itself moves during the drag and mapping again would add that
    // movement to the distance.
    const auto drag = [&](int dx) {
        const QPointF at(3, 100);
        const QPointF global = handle->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        // In steps, as a pointer moves.
        for (int step = 1; step <= 4; ++step) {
            // For dx = -40 the pointer is at -10, -20, -30 and -40 from the press, so offsets
            // count from the press and not from the step before.
            const QPointF by(dx * step / 4.0, 0);
            QMouseEvent move(QEvent::MouseMove, at + by, global + by, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(handle, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, at + QPointF(dx, 0),
                            global + QPointF(dx, 0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
        settle();
    };
    drag(-40);
    EXPECT_EQ(shell()->listWidth(), 300);
    // 300 - 400 would be -100, so the lower limit applies.
    drag(-400);
    EXPECT_EQ(shell()->listWidth(), 280) << "far left stops at 280";
    EXPECT_EQ(shell()->listPane()->width(), 280);
    // 280 + 100 = 380: the part of the last drag beyond the limit has been dropped. The next drag
    // would reach 980 and stops at 460.
    drag(100);
    EXPECT_EQ(shell()->listWidth(), 380) << "moving back counts from 280, not from the pointer";
    drag(600);
    EXPECT_EQ(shell()->listWidth(), 460) << "far right stops at 460";
    EXPECT_EQ(shell()->content()->x(), 68 + 1 + 460 + 6);
    shot("shell_list_460");

    // Going below 760 discards the shell together with its list width, so 460 does not come back.
    setWidth(700);
    setWidth(1120);
    EXPECT_EQ(shell()->listWidth(), 340) << "a new shell starts at 340 again";
}

// Sets a scroll position and a search text, visits other tabs, and expects both untouched on
// return.
TEST_F(DesktopShellTest, TheListPaneKeepsEachTabsScrollPositionAndSearch) {
    std::vector<Conv> many;
    for (int i = 0; i < 60; ++i)
        many.push_back({.id = "si_u1_p" + std::to_string(i),
                        .userID = "p" + std::to_string(i),
                        .showName = "Peer " + std::to_string(i),
                        .sendTime = 100000 - i});
    // The times fall by one per row, so the rows keep the order p0 to p59, and sixty of them give
    // the list enough to scroll.
    list(many);
    showDesk();
    auto *chats = shell()->tabs().chats;
    auto *bar = chats->list()->verticalScrollBar();
    // Without this room the scroll bar would clamp 400 to its maximum and the later check would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 400);
    bar->setValue(400);
    chats->search()->setText("peer");
    // Set again because changing the search text may move the list; all the names contain "Peer",
    // so the rows remain.
    bar->setValue(400);
    // Tab 2 is left out because the rail has no button for it without portals. button() takes the
    // tab number, not the position on the rail.
    for (int tab : {1, 3, 0}) {
        QTest::mouseClick(shell()->rail()->button(tab), Qt::LeftButton);
        settle();
        EXPECT_EQ(ctl()->tab, tab);
    }
    EXPECT_EQ(shell()->shownPage(), chats);
    EXPECT_EQ(bar->value(), 400);
    EXPECT_EQ(chats->search()->text(), "peer");
    // Four pages even now: the portals page exists although no rail item leads to it.
    EXPECT_EQ(shell()->listPane()->count(), 4) << "every tab page stays alive";
}

// Steps down through u2, g1 and u3, tries to go past the end, then steps back up past the start.
TEST_F(DesktopShellTest, AltDownAndAltUpStepThroughTheListToItsEndsWithoutWrapping) {
    threeConversations();
    showDesk();
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(ctl()->selectedKey(), "u:u2") << "nothing selected: the first";
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(ctl()->selectedKey(), "g:g1");
    ASSERT_NE(contentChat(), nullptr);
    EXPECT_EQ(contentChat()->groupID, std::optional<QString>("g1"));
    EXPECT_EQ(contentChat()->title, "Team");
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(ctl()->selectedKey(), "u:u3");
    EXPECT_EQ(contentChat()->title, "si_u1_u3") << "no show name: the conversation id";

    // Past the end the last one stays, the same screen, and a page above it closes.
    sarn::ChatPage *last = contentChat();
    // Started without waiting for its result, since the page stays open until the next key closes
    // it.
    kit::launch(shell()->content()->push(new QLabel("info")), "page above");
    settle();
    ASSERT_EQ(shell()->content()->routes().size(), 2u);
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(shell()->content()->routes().size(), 1u);
    // Comparing pointers tells a kept screen from a new one for the same conversation, which would
    // look the same but lose its state.
    EXPECT_EQ(contentChat(), last) << "not built again";

    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(ctl()->selectedKey(), "g:g1");
    EXPECT_EQ(shell()->content()->routes().size(), 1u) << "another conversation replaces all";
    // The first press goes from g1 to u2; the second has nowhere to go and must leave u2 selected.
    key(Qt::Key_Up, Qt::AltModifier);
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(ctl()->selectedKey(), "u:u2") << "no wrap-around at the top";

    // A page opened through pushPane clears the selection; Alt+Up then takes the last one.
    kit::launch(sarn::pushPane(shell()->tabs().me, [] { return new QLabel("a page"); }),
                "pane page");
    settle();
    EXPECT_EQ(ctl()->selectedKey(), "");
    // The page on top is the wrapper and not the label itself, so a cast to the pushed type would
    // fail here.
    EXPECT_NE(qobject_cast<sarn::ReadingWidth *>(shell()->content()->top()), nullptr)
        << "held to the reading width";
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(ctl()->selectedKey(), "u:u3");
    shot("shell_stepped_to_last");
}

// Esc closes a page only while the pane holds more than one route: from two it goes to one, and at
// one it does nothing.
TEST_F(DesktopShellTest, EscClosesTheContentPageBackToThePlaceholderAndNoFurther) {
    threeConversations();
    showDesk();
    kit::launch(shell()->content()->push(new QLabel("pushed over the placeholder")), "page");
    settle();
    ASSERT_EQ(shell()->content()->routes().size(), 2u);
    key(Qt::Key_Escape);
    EXPECT_EQ(shell()->content()->top(), shell()->placeholder());
    key(Qt::Key_Escape);
    EXPECT_EQ(shell()->content()->top(), shell()->placeholder()) << "the first page stays";

    // A conversation replaces the placeholder too: Esc then has nothing to close.
    ctl()->openChat({std::nullopt, QString("u2"), "Bob"});
    settle();
    ASSERT_NE(contentChat(), nullptr);
    // One route, not two: the conversation took the placeholder's place instead of lying over it.
    EXPECT_EQ(shell()->content()->routes().size(), 1u);
    key(Qt::Key_Escape);
    EXPECT_NE(contentChat(), nullptr);
}

// Follows one target from the router through the shell's handler to the pane, starting from a page
// that is not a conversation.
TEST_F(DesktopShellTest, ANotificationClickWhileSettingsAreShownOpensTheChatInThePane) {
    threeConversations();
    showDesk();
    ASSERT_TRUE(sarn::OpenRouter::I().homeReady);
    ASSERT_TRUE(bool(sarn::OpenRouter::I().opener)) << "the shell is the router's handler";
    ctl()->selectTab(3);
    // Looked up by object name, so renaming the row breaks this test.
    auto *row = shell()->tabs().me->findChild<QWidget *>("MeSettingsRow");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    settle();
    auto *shown = qobject_cast<sarn::ReadingWidth *>(shell()->content()->top());
    ASSERT_NE(shown, nullptr) << "the settings open in the content pane";
    EXPECT_EQ(nav->routes().size(), 1u) << "not as a full page";
    // With the settings on top no conversation counts as shown.
    EXPECT_EQ(ctl()->shownChat, std::nullopt);
    auto *back = shown->findChild<QWidget *>("appBarBack");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isVisibleTo(shown)) << "the pane's only page has no way back";
    shot("shell_settings_in_pane");

    // A target holds the group id, the user id and the name, in that order, with one of the two
    // ids set. The key of this one is "g:g1".
    sarn::OpenRouter::I().open({QString("g1"), std::nullopt, "Team"});
    settle();
    ASSERT_NE(contentChat(), nullptr);
    EXPECT_EQ(contentChat()->groupID, std::optional<QString>("g1"));
    EXPECT_EQ(shell()->content()->routes().size(), 1u) << "the settings page is gone";
    EXPECT_EQ(ctl()->tab, 0) << "the list shows the conversations again";
    EXPECT_EQ(shell()->shownPage(), shell()->tabs().chats);
    EXPECT_EQ(shell()->tabs().chats->delegate()->context.selectedKey, "g:g1")
        << "its tile is highlighted";
    shot("shell_chat_from_notification");

    // When the shell goes, so does the handler: the narrow home pushes full pages.
    setWidth(600);
    EXPECT_FALSE(bool(sarn::OpenRouter::I().opener));
}

// Tab numbers are fixed in the wide shell: 0 chats, 1 contacts, 2 portals, 3 me. Number 2 can
// therefore be selected with no portals behind it, and the shown page has to fall back.
TEST_F(DesktopShellTest, WithoutPortalsAStaleTab2ShowsTheMeTabAndTheRailHasNoPortalsItem) {
    showDesk();
    auto *rail = shell()->rail();
    EXPECT_EQ(rail->buttons().size(), 3u);
    EXPECT_EQ(rail->button(2), nullptr);
    ctl()->selectTab(2);
    EXPECT_EQ(shell()->shownPage(), shell()->tabs().me) << "a stale tab 2";
    // Leaves the me page first, so that the shortcut has a visible change to make.
    ctl()->selectTab(0);
    key(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(ctl()->tab, 3);
    EXPECT_EQ(shell()->shownPage(), shell()->tabs().me);

    // The rail is the same object as before; it adds the fourth item while it is on screen.
    setPortals({{"p1", "Wiki", "https://wiki.example", ""}});
    EXPECT_EQ(rail->buttons().size(), 4u);
    ctl()->selectTab(2);
    EXPECT_EQ(shell()->shownPage(), shell()->tabs().more);
    EXPECT_TRUE(rail->button(2)->selected());
    shot("shell_with_portals");
    setPortals({});
    EXPECT_EQ(shell()->shownPage(), shell()->tabs().me) << "portals gone while on tab 2";
    // The number stays 2 although the me page is shown: the fallback picks the page and does not
    // rewrite the selection.
    EXPECT_EQ(ctl()->tab, 2);

    key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(shell()->shownPage(), shell()->tabs().chats);
    key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(shell()->shownPage(), shell()->tabs().contacts);
}

TEST_F(DesktopShellTest, TheRailShowsTheUserAndTheUnreadBadge) {
    // Cleared before the shell is built, so the avatar's first name is already the fallback.
    svc().nickname.clear();
    showDesk();
    auto *rail = shell()->rail();
    struct Case {
        std::int64_t unread;
        QString badge;
    };
    // list() replaces the whole list each round, so the total is this one conversation's count. 99
    // is the last number written out, and 100 becomes "99+".
    for (const Case &c : {Case{0, ""}, Case{99, "99"}, Case{100, "99+"}}) {
        list({{.id = "si_u1_u2", .userID = "u2", .showName = "Bob", .unread = c.unread}});
        EXPECT_EQ(rail->button(0)->badge(), c.badge) << c.unread;
    }
    // The rail falls back to "S", unlike the me tab, which shows the user id.
    EXPECT_EQ(rail->avatar()->name(), "S") << "no nickname";
    EXPECT_EQ(rail->avatar()->id(), "u1");
    EXPECT_EQ(rail->avatar()->avatarSize(), 38);
    EXPECT_TRUE(rail->button(0)->selected());
    EXPECT_FALSE(rail->button(1)->selected());
    shot("shell_rail_badge");
}

TEST_F(DesktopShellTest, CtrlKFromAnyTabFocusesTheSearchWithItsTextSelected) {
    threeConversations();
    showDesk();
    auto *search = shell()->tabs().chats->search();
    search->setText("team");
    ctl()->selectTab(1);
    // Moves the focus away from the search, so finding it there afterwards is the shortcut's
    // doing.
    shell()->tabs().contacts->setFocus();
    key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(ctl()->tab, 0);
    EXPECT_EQ(shell()->shownPage(), shell()->tabs().chats);
    EXPECT_EQ(QApplication::focusWidget(), search);
    EXPECT_EQ(search->selectedText(), "team");
    // One press raises the counter by one, from 0 to 1.
    EXPECT_EQ(ctl()->searchFocusTick, 1);
}

// Opens u2 from the list and again from the contacts tab, and also checks which rows show a draft.
TEST_F(DesktopShellTest, OpeningTheShownConversationFromAnyTabKeepsItsScreen) {
    threeConversations();
    showDesk();
    sarn::Drafts::I().set("u:u2", "for Bob");
    sarn::Drafts::I().set("g:g1", "for the team");
    // Waits for the flush to finish, so both drafts are settled before the tiles are read. Row 0
    // is u2 and row 1 is g1.
    runTask(sarn::Drafts::I().flush());
    auto *tiles = shell()->tabs().chats->delegate();
    EXPECT_TRUE(tiles->textsOf(0).draft);
    ctl()->openChat({std::nullopt, QString("u2"), "Bob"});
    settle();
    sarn::ChatPage *first = contentChat();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tiles->context.selectedKey, "u:u2");
    EXPECT_FALSE(tiles->textsOf(0).draft) << "the open conversation's draft is in its composer";
    EXPECT_TRUE(tiles->textsOf(1).draft);
    EXPECT_EQ(tiles->textsOf(1).line, "[草稿] for the team");
    shot("shell_open_chat_highlighted");
    // A page above the conversation and another tab give the second opening two things to undo.
    kit::launch(shell()->content()->push(new QLabel("over it")), "page");
    settle();
    ctl()->selectTab(1);
    // This call takes the name, then the user id, then the group id, while openChat() takes the
    // group first. The contacts page passed in sits inside the shell, so the request goes to the
    // pane and not to the navigator.
    kit::launch(sarn::openChatPane(shell()->tabs().contacts, "Bob", QString("u2"), QString()),
                "from contacts");
    settle();
    EXPECT_EQ(ctl()->tab, 0) << "the list goes to the conversations";
    EXPECT_EQ(contentChat(), first) << "the same screen, the page above closed";
    EXPECT_EQ(shell()->content()->routes().size(), 1u);
    EXPECT_EQ(nav->routes().size(), 1u) << "nothing opened as a full page";
}

// Starts narrow, so that the services are seen unattached before the same DesktopHome grows a
// shell.
TEST_F(DesktopShellTest, OnlyTheShellAttachesDesktopNotifications) {
    showDesk(600);
    ASSERT_NE(desk->home(), nullptr);
    EXPECT_TRUE(sarn::OpenRouter::I().homeReady);
    EXPECT_FALSE(sarn::DesktopServices::I().attached()) << "the narrow home leaves them";
    setWidth(1120);
    ASSERT_NE(shell(), nullptr);
    settle();
    EXPECT_TRUE(sarn::DesktopServices::I().attached());
}

} // namespace
} // namespace home_test
