/*
 * Drives the conversation screen against a scripted message core and checks its history loading,
 * banners, live intake, read marking, multi-select, jumps, placeholders, drafts and drop overlay.
 * A test sets the core's answers first, opens the screen, feeds events through the service or the
 * mouse, and calls settle() before it looks at the result. The lists from held() and shown() run
 * newest first, so front() is the latest message and index 0 the bottom row. An answer stays in
 * use until it is replaced, which is why tests that page more than once set it again between
 * steps.
 */
#include "tests/app/chat/chat_fixture.h"

#include "app/l10n/l10n.h"
#include "app/ui/status_banner.h"
#include "app/ui/theme.h"
#include "kit/task.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTest>
#include <QUrl>

using namespace chat_test;
using session_test::logLines;
using testing_support::runTask;

namespace {

// Used where a message could end up in the list twice or linger after its replacement, so the
// tests compare the result with 1 or 0.
long countOf(const std::vector<std::string> &ids, const std::string &id) {
    return std::count(ids.begin(), ids.end(), id);
}

// --- Start-up, the empty notice and the banners ------------------------------------------------

TEST_F(ChatPageTest, AnEmptyChatShowsItsNoticeOnlyAfterTheFirstPageIsIn) {
    // The deferred answer is held back until releaseDeferred(), which gives the test a moment when
    // the screen is open but its first page is not in.
    answer("getAdvancedHistoryMessageList", FakeImCore::deferred, 0, pageOf({}));
    openPeer();
    EXPECT_FALSE(page->historyLoaded());
    EXPECT_FALSE(page->emptyState()->isVisible()) << "the notice showed before the first page";
    // The returned 1 confirms that the history request was really waiting, so the checks above did
    // look at the loading state.
    EXPECT_EQ(fake->releaseDeferred(), 1);
    settle();
    EXPECT_TRUE(page->historyLoaded());
    ASSERT_TRUE(page->emptyState()->isVisible());
    QStringList texts;
    // The message is rich text (for its line height): compare what it shows.
    for (auto *l : page->emptyState()->findChildren<QLabel *>()) {
        QTextDocument doc;
        doc.setHtml(l->text());
        texts << doc.toPlainText();
    }
    EXPECT_TRUE(texts.contains("还没有消息"));
    EXPECT_TRUE(texts.contains("打个招呼吧"));
    EXPECT_EQ(count("markConversationMessageAsRead"), 1);
    snapshot("chat_empty");
}

TEST_F(ChatPageTest, TheListLiesOnThePageColourUnderTheAppTheme) {
    // The program runs with the theme's style sheet, which overrides a widget's own palette.
    const QString sheet = qApp->styleSheet();
    // The theme is applied to the whole application, so the style sheet and palette are saved here
    // and restored once the picture is taken, to keep later tests unaffected.
    const QPalette palette = qApp->palette();
    sarn::applyTheme(*qApp);
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf({text("m1", "u2", "hi")}));
    openPeer();
    settle();
    const QImage shot = page->list()->viewport()->grab().toImage();
    // Restoring comes before the assertion on the picture, because a failed ASSERT leaves the test
    // at once and would skip it.
    qApp->setStyleSheet(sheet);
    qApp->setPalette(palette);
    ASSERT_FALSE(shot.isNull());
    // The list is filled from the bottom: its top is bare.
    EXPECT_EQ(QColor(shot.pixel(4, 4)), sarn::colors::pageBackground);
}

TEST_F(ChatPageTest, AFailedFirstPageLeavesOnlyLiveMessagesAndNoNotice) {
    // The 1 makes the call fail, where the other tests pass 0 for success.
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 1, R"({"code":500,"msg":"x"})");
    openPeer();
    EXPECT_FALSE(page->historyLoaded());
    EXPECT_FALSE(page->emptyState()->isVisible());
    // A conversation whose history did not load is not marked read.
    EXPECT_EQ(count("markConversationMessageAsRead"), 0);
    svc()._onMessage(text("live", "u2", "hi"));
    settle();
    // The failed load does not block live intake: the arrival is the one message shown.
    EXPECT_EQ(shown(), std::vector<std::string>{"live"});
}

TEST_F(ChatPageTest, TheConnectionBannerFollowsTheSession) {
    struct Case {
        // Tells a lost connection from a first one: while connecting, the banner appears if the
        // session was online before and stays away if it was not.
        sarn::ConnState state;
        bool wasOnline;
        const char *text; // none: no banner
        bool busy;
    };
    const std::vector<Case> cases = {
        {sarn::ConnState::failed, false, "网络不可用，消息暂时发不出去", false},
        {sarn::ConnState::failed, true, "网络不可用，消息暂时发不出去", false},
        {sarn::ConnState::connecting, true, "正在重新连接…", true},
        {sarn::ConnState::connecting, false, nullptr, false},
        {sarn::ConnState::connected, true, nullptr, false},
    };
    openPeer();
    // A connected session needs no banner: the screen opens without building one.
    EXPECT_EQ(page->connBanner(), nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(sarn::nameOf(c.state)) + (c.wasOnline ? " online" : ""));
        svc().wasOnline = c.wasOnline;
        // The state and wasOnline are both set before the listeners are told, so the screen reads
        // a matching pair.
        svc()._setConn(c.state);
        svc().notifyListeners();
        settle();
        auto *banner = page->connBanner();
        // No banner can mean two things here: it was not built yet, or an earlier case built it
        // and it is now hidden. The check accepts both.
        ASSERT_EQ(banner != nullptr && banner->isVisible(), c.text != nullptr);
        if (!c.text) continue;
        EXPECT_EQ(banner, page->findChild<sarn::StatusBanner *>("ChatConnBanner"));
        EXPECT_EQ(banner->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(banner->busy(), c.busy);
        if (c.state == sarn::ConnState::failed && c.wasOnline) snapshot("chat_banner_offline");
    }
}

TEST_F(ChatPageTest, GroupTitleCountAndNoticeComeFromTheCore) {
    answer("getConversationIDBySessionType", FakeImCore::sync, 0, R"("sg_g1")");
    // The notice has outer spaces and a line break on purpose. The page trims the ends and keeps
    // the break in groupNotice(), while the button's fullText puts the notice on one line, with a
    // space for the break.
    answer("getGroupsInfo", FakeImCore::sync, 0,
           asJsonText(R"([{"groupID":"g1","groupName":"Ops","memberCount":12,)"
                      R"("notification":"  Line one\nline two  "}])"));
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(1, 4)));
    open("Given", QString(""), QString("g1"));
    EXPECT_EQ(labelText("ChatTitle"), "Ops");
    EXPECT_EQ(page->findChild<QLabel *>("ChatMemberCount")->text(), "12 人");
    EXPECT_EQ(page->groupNotice(), "Line one\nline two");
    EXPECT_EQ(button("ChatGroupNotice")->property("fullText").toString(),
              "群公告: Line one line two");
    // The group's call and info buttons, not the peer's.
    EXPECT_TRUE(page->findChild<QWidget *>("ChatGroupInfo")->isVisible());
    EXPECT_FALSE(page->findChild<QWidget *>("ChatVoiceCall")->isVisible());
    EXPECT_EQ(page->findChild<QWidget *>("ChatGroupVoiceCall")->accessibleName(), "群语音通话");
    snapshot("chat_group");

    // A later tick with an empty name keeps the name known so far.
    answer("getGroupsInfo", FakeImCore::sync, 0,
           asJsonText(R"([{"groupID":"g1","groupName":"","memberCount":13}])"));
    // Raising the tick makes the screen ask for the group again, and this time it gets the answer
    // with the empty name, 13 members and no notice.
    svc().groupsTick.setValue(svc().groupsTick.value() + 1);
    settle();
    EXPECT_EQ(labelText("ChatTitle"), "Ops");
    EXPECT_EQ(page->findChild<QLabel *>("ChatMemberCount")->text(), "13 人");
    // Unlike the name, a notice missing from the newer answer is cleared and its button hidden.
    EXPECT_TRUE(page->groupNotice().isEmpty());
    EXPECT_FALSE(button("ChatGroupNotice")->isVisible());
}

TEST_F(ChatPageTest, APeerOnTheBlacklistHasNoCallButtons) {
    answer("getBlacklist", FakeImCore::sync, 0, asJsonText(R"([{"userID":"u2"}])"));
    openPeer();
    EXPECT_TRUE(page->blocked());
    EXPECT_FALSE(page->findChild<QWidget *>("ChatVoiceCall")->isVisible());
    EXPECT_TRUE(page->findChild<QWidget *>("ChatMore")->isVisible());
}

// --- Live intake and read marking --------------------------------------------------------------

TEST_F(ChatPageTest, LiveMessagesJoinOnlyTheirOwnConversationOnce) {
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(1, 3)));
    openPeer();
    ASSERT_EQ(held(), (std::vector<std::string>{"m3", "m2", "m1"}));
    // The sender is still the open peer, so a check of the sender alone would let this message in;
    // the group ID and session type must keep it out.
    auto groupPost = text("g-post", "u2", "in a group");
    groupPost.groupID = "g1";
    groupPost.sessionType = 3;
    struct Case {
        const char *name;
        chatcore::Message message;
        bool joins;
    };
    const std::vector<Case> cases = {
        {"the peer's group message", groupPost, false},
        {"another user's message", text("other", "u7", "hi"), false},
        {"a copy of a held message", text("m2", "u2", "again"), false},
        {"the peer's message", text("new1", "u2", "hello"), true},
        {"an own message", text("new2", "u1", "mine"), true},
    };
    // The cases share one screen and build on each other, so each compares with the list just
    // before it. Three messages from history and two that join make the five at the end.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = held();
        svc()._onMessage(c.message);
        settle();
        // The list is newest first, so a message that joins is expected at the front; one that
        // does not must leave the whole list as it was.
        if (c.joins)
            EXPECT_EQ(held().front(), c.message.clientMsgID.value());
        else
            EXPECT_EQ(held(), before);
    }
    EXPECT_EQ(held().size(), 5u);
}

TEST_F(ChatPageTest, ReadMarkingFollowsTheWindowAndSkipsOwnMessages) {
    openPeer();
    const int atStart = count("markConversationMessageAsRead");
    EXPECT_EQ(atStart, 1) << "the start-up marks the conversation read";
    svc()._onMessage(text("own", "u1", "mine"));
    settle();
    EXPECT_EQ(count("markConversationMessageAsRead"), atStart) << "an own message marked read";

    // An inactive window stands for a user who is not looking: arrivals still join the list but
    // are not marked read yet.
    sarn::WindowService::I().active.setValue(false);
    settle();
    svc()._onMessage(text("away1", "u2", "while minimised"));
    svc()._onMessage(text("away2", "u2", "still away"));
    settle();
    EXPECT_EQ(held().front(), "away2");
    EXPECT_EQ(count("markConversationMessageAsRead"), atStart);
    sarn::WindowService::I().active.setValue(true);
    settle();
    // Two messages came in while the window was inactive, but its return marks the conversation
    // once, giving atStart + 1. The next arrival with the window active brings it to atStart + 2.
    EXPECT_EQ(count("markConversationMessageAsRead"), atStart + 1);
    svc()._onMessage(text("seen", "u2", "looking"));
    settle();
    EXPECT_EQ(count("markConversationMessageAsRead"), atStart + 2);
}

TEST_F(ChatPageTest, RevokesAndReceiptsReachTheStateAndNothingAfterTheScreenIsGone) {
    openPeer();
    svc().revoked().add("r1");
    // Receipts and revokes are kept apart: "a" becomes read but not revoked, and "r1" revoked but
    // not read.
    svc().readReceipts().add({"a", "b"});
    settle();
    EXPECT_TRUE(page->isRevoked("r1"));
    EXPECT_FALSE(page->isRevoked("a"));
    EXPECT_TRUE(page->rows().isReadId("a"));
    EXPECT_TRUE(page->rows().isReadId("b"));
    EXPECT_FALSE(page->rows().isReadId("r1"));
    // Destroys the screen while the service lives on, so that each event below is sent with no
    // screen to receive it.
    page.reset();
    // The subscriptions and listeners ended with the screen: under the sanitizers a late event
    // that still reached it would fail here.
    svc()._onMessage(text("late", "u2", "after"));
    svc().revoked().add("r2");
    sarn::WindowService::I().active.setValue(false);
    sarn::WindowService::I().active.setValue(true);
    svc().groupsTick.setValue(svc().groupsTick.value() + 1);
    settle();
    // Checked directly as well, since an event without effect would not by itself show that the
    // listeners are gone.
    EXPECT_FALSE(svc().incoming().hasListeners());
    EXPECT_FALSE(svc().revoked().hasListeners());
}

// --- Multi-select ------------------------------------------------------------------------------

TEST_F(ChatPageTest, MultiSelectCountsTheSelectedAndSkipsWhatCannotBeForwarded) {
    auto history = run(1, 3);
    auto notice = text("n1", "u2", "");
    // With this content type and no text element the message still gets a row, but it cannot be
    // selected for forwarding.
    notice.contentType = 1501;
    notice.textElem.reset();
    history.push_back(notice);
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(history));
    openPeer();
    ASSERT_EQ(shown(), (std::vector<std::string>{"n1", "m3", "m2", "m1"}));
    // Entering through a message that cannot be forwarded selects nothing.
    page->selection().enter(page->shown()[0]);
    settle();
    // Multi-select is on even though nothing is selected: the title counts 0, both buttons are
    // disabled and the input bar is hidden.
    EXPECT_EQ(labelText("ChatTitle"), "已选择 0 条");
    EXPECT_EQ(button("ChatForwardSelected")->text(), "转发");
    EXPECT_EQ(button("ChatDeleteSelected")->text(), "删除");
    EXPECT_FALSE(button("ChatForwardSelected")->isEnabled());
    EXPECT_FALSE(button("ChatDeleteSelected")->isEnabled());
    EXPECT_FALSE(page->findChild<QWidget *>("ChatInputBar")->isVisible());

    // Clicks near the top edge of a row, at half its width. The assertion returns from the lambda
    // only, and a row that is not built has no item to click.
    auto click = [&](int index) {
        auto *item = page->list()->item(index);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(item->width() / 2, 5));
        settle();
    };
    click(0); // the notice
    click(1);
    click(3);
    // Rows 0, 1 and 3 are n1, m3 and m1. The click on the notice is ignored, so two messages are
    // selected.
    EXPECT_EQ(page->selection().selected(), (std::set<std::string>{"m3", "m1"}));
    EXPECT_EQ(labelText("ChatTitle"), "已选择 2 条");
    EXPECT_EQ(button("ChatForwardSelected")->text(), "转发(2)");
    EXPECT_EQ(button("ChatDeleteSelected")->text(), "删除(2)");
    EXPECT_TRUE(button("ChatDeleteSelected")->isEnabled());
    snapshot("chat_multiselect");
    // A second click on m3 takes it out again and leaves m1 alone.
    click(1);
    EXPECT_EQ(labelText("ChatTitle"), "已选择 1 条");
    QTest::mouseClick(page->findChild<QToolButton *>("ChatMultiClose"), Qt::LeftButton);
    settle();
    EXPECT_EQ(labelText("ChatTitle"), "Bob");
    EXPECT_TRUE(page->findChild<QWidget *>("ChatInputBar")->isVisible());
}

// --- Jumping and going back -------------------------------------------------------------------

class JumpTest : public ChatPageTest {
protected:
    // Opens the screen on 40 messages, then replaces the answers so that the next jump finds q10
    // to q49 before the anchor q50 and q51 to q65 after it. The order matters: the opening must
    // use the first answer and the jump the later ones.
    void SetUp() override {
        ChatPageTest::SetUp();
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(100, 139)));
        openPeer();
        ASSERT_EQ(held().size(), 40u);
        anchor = text("q50", "u2", "the quoted one", 50);
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(10, 49, "q")));
        // The newer list repeats the anchor, which is left out.
        auto newer = run(51, 65, "q");
        newer.insert(newer.begin(), anchor);
        answer("getAdvancedHistoryMessageListReverse", FakeImCore::sync, 0, pageOf(newer));
    }
    chatcore::Message anchor;
};

TEST_F(JumpTest, AJumpLoadsAroundTheAnchorRevealsItAndGoesBackToTheLatest) {
    page->rows().gotoMessage(anchor);
    settle();
    ASSERT_TRUE(page->awayFromLatest());
    // The stretch replaces the 40 messages held before: 40 older ones, the anchor and 15 newer.
    // Being newest first, q65 is at 0 and the anchor at 15.
    EXPECT_EQ(held().size(), 40u + 1 + 15);
    EXPECT_EQ(held().front(), "q65");
    EXPECT_EQ(held()[15], "q50");
    EXPECT_EQ(held().back(), "q10");
    EXPECT_TRUE(page->latestBar()->isVisible());
    EXPECT_EQ(page->highlightId(), std::optional<std::string>("q50"));
    // The reveal runs on the test's clock, so the time is moved just past its length instead of
    // waiting.
    clock.advance(sarn::ChatPage::kRevealMs + 20);
    settle();
    const auto rect = page->list()->rowRect(15);
    ASSERT_TRUE(rect.has_value()) << "the anchor's row is not built";
    const int viewport = page->list()->viewport()->height();
    EXPECT_GE(rect->top(), 0);
    EXPECT_LE(rect->bottom(), viewport);
    // The anchor should sit in the middle of the viewport; half a row's height plus 2 pixels is
    // allowed either way.
    EXPECT_NEAR(rect->center().y(), viewport / 2, rect->height() / 2 + 2);
    snapshot("chat_away_from_latest");

    // A live message while away does not join the stretch; the way back reads it with the page.
    svc()._onMessage(text("m140", "u2", "arrived meanwhile"));
    settle();
    // The arrival is kept out because the stretch ends at q65, and adding m140 behind it would
    // hide the gap between them.
    EXPECT_EQ(held().front(), "q65");
    clock.advance(sarn::ChatPage::kHighlightMs);
    settle();
    EXPECT_FALSE(page->highlightId().has_value());

    // The page for the way back has to be set before the click, since the same core call still
    // answers with the older q messages.
    auto latest = run(101, 139);
    latest.push_back(text("m140", "u2", "arrived meanwhile", 140));
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(latest));
    const int marks = count("markConversationMessageAsRead");
    QTest::mouseClick(page->latestBar(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(page->awayFromLatest());
    EXPECT_FALSE(page->latestBar()->isVisible());
    EXPECT_EQ(held().front(), "m140");
    EXPECT_TRUE(page->list()->atStart());
    // Coming back to the latest marks the conversation read once, which also covers the message
    // that arrived while away.
    EXPECT_EQ(count("markConversationMessageAsRead"), marks + 1);
    // At the latest again, live messages join.
    svc()._onMessage(text("m141", "u2", "next"));
    settle();
    EXPECT_EQ(held().front(), "m141");
}

TEST_F(JumpTest, AJumpWithNoNewerMessagesRevealsTheBottomRow) {
    // The answer is a JSON string holding an empty object, so it has no message list at all, which
    // the jump must take as no newer messages.
    answer("getAdvancedHistoryMessageListReverse", FakeImCore::sync, 0, R"("{}")");
    page->rows().gotoMessage(anchor);
    settle();
    clock.advance(sarn::ChatPage::kRevealMs + 20);
    settle();
    // With nothing newer, the anchor itself is the front of the stretch and so the bottom row.
    EXPECT_EQ(held().front(), "q50");
    EXPECT_TRUE(page->list()->rowRect(0).has_value());
}

TEST_F(JumpTest, AFailedJumpLeavesTheListAndSaysSoOnTheConsole) {
    // Only the newer half fails here; the older half still answers. The jump must not leave half a
    // stretch behind, so the list has to equal the one held before.
    answer("getAdvancedHistoryMessageListReverse", FakeImCore::sync, 1,
           R"({"code":10000,"msg":"net"})");
    const auto before = held();
    page->rows().gotoMessage(anchor);
    settle();
    EXPECT_EQ(held(), before);
    EXPECT_FALSE(page->awayFromLatest());
    bool said = false;
    for (const auto &l : logLines())
        said = said || l.startsWith("goto message failed: ");
    EXPECT_TRUE(said);
}

// What the user sends while an older stretch is shown appears at the front of that stretch: in
// the placeholder's place, or in front when a jump replaced the list under the placeholder. The
// way back shows it once, at the newest end.
TEST_F(JumpTest, APlaceholderThatFinishesWhileAwayLandsAtTheFrontOfTheStretch) {
    struct Case {
        const char *name;
        // Decides whether the placeholder is in the list when the jump replaces it, or is added to
        // the stretch afterwards.
        bool sendBeforeJump;
    };
    for (const Case &c :
         {Case{"sent at the latest, finished away", true}, Case{"sent and finished away", false}}) {
        SCOPED_TRACE(c.name);
        // The first pass ends away from the latest, so the second goes back before it starts. One
        // core call serves both the latest page and the older half of a jump, so its answer is
        // swapped before the click and swapped back after it.
        if (page->awayFromLatest()) {
            answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(100, 139)));
            QTest::mouseClick(page->latestBar(), Qt::LeftButton);
            settle();
            answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(10, 49, "q")));
        }
        // Keeps the send open until the test completes it, so the jump can fall between the start
        // and the end of the send. It is shared because the send's callback holds it too.
        auto done = std::make_shared<kit::Completer<chatcore::Message>>();
        auto sent = text(std::string("sent-") + (c.sendBeforeJump ? "a" : "b"), "u1", "hi", 200);
        auto placeholder = page->makePlaceholder(101, "hi");
        auto sending = [&] {
            kit::launch(page->sendWithPlaceholder(placeholder, [done] { return done->future(); }));
            settle();
        };
        // In this case the jump below replaces the list that holds the placeholder, so the
        // finished message finds no place to take over and goes to the front.
        if (c.sendBeforeJump) sending();
        page->rows().gotoMessage(anchor);
        settle();
        if (!c.sendBeforeJump) {
            sending();
            EXPECT_EQ(held().front(), placeholder.clientMsgID.value());
        }
        done->complete(sent);
        settle();
        ASSERT_TRUE(page->awayFromLatest());
        EXPECT_EQ(held().front(), sent.clientMsgID.value());
        EXPECT_EQ(shown().front(), sent.clientMsgID.value());
        // The finished message stands ahead of the stretch's own newest one without pushing it
        // out.
        EXPECT_EQ(held()[1], "q65");
        // The sent message must be there once and the placeholder gone, whichever way it got in,
        // and no retry may be left for a send that succeeded.
        EXPECT_EQ(countOf(held(), sent.clientMsgID.value()), 1);
        EXPECT_EQ(countOf(held(), placeholder.clientMsgID.value()), 0);
        EXPECT_FALSE(hasRetry(placeholder.clientMsgID.value()));
        // The way back shows it once, at the newest end.
        auto latest = run(100, 139);
        latest.push_back(sent);
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(latest));
        QTest::mouseClick(page->latestBar(), Qt::LeftButton);
        settle();
        EXPECT_EQ(held().front(), sent.clientMsgID.value());
        EXPECT_EQ(countOf(held(), sent.clientMsgID.value()), 1);
        // Jumps again so that the next pass starts away from the latest, the state its first lines
        // expect to undo.
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(10, 49, "q")));
        page->rows().gotoMessage(anchor);
        settle();
    }
}

TEST_F(ChatPageTest, APlaceholderIsReplacedInPlaceOrMarkedFailed) {
    openPeer();
    // Two sends are held open side by side, one to succeed and one to fail, so that each outcome
    // is seen to touch its own placeholder.
    auto ok = std::make_shared<kit::Completer<chatcore::Message>>();
    auto bad = std::make_shared<kit::Completer<chatcore::Message>>();
    auto first = page->makePlaceholder(101, "one");
    auto second = page->makePlaceholder(101, "two");
    EXPECT_EQ(first.clientMsgID, std::optional<std::string>("pending_0"));
    EXPECT_EQ(second.clientMsgID, std::optional<std::string>("pending_1"));
    // A placeholder starts with status 1; the failed one is expected to end with 3.
    EXPECT_EQ(first.status, std::optional<std::int64_t>(1));
    kit::launch(page->sendWithPlaceholder(first, [ok] { return ok->future(); }));
    kit::launch(page->sendWithPlaceholder(second, [bad] { return bad->future(); }));
    settle();
    EXPECT_EQ(held(), (std::vector<std::string>{"pending_1", "pending_0"}));
    ok->complete(text("real", "u1", "one"));
    bad->completeError(std::make_exception_ptr(std::runtime_error("no network")));
    settle();
    // The finished message takes the place of pending_0 and does not move ahead of pending_1, so
    // the order of sending is kept.
    EXPECT_EQ(held(), (std::vector<std::string>{"pending_1", "real"}));
    EXPECT_EQ(page->messages().front().status, std::optional<std::int64_t>(3));
    EXPECT_TRUE(hasRetry("pending_1")) << "a failed send keeps its retry";
}

// --- Drafts, the drop target and the tear-down ---------------------------------------------

TEST_F(ChatPageTest, TheDraftIsRestoredAndStoredWhenTheScreenCloses) {
    // The draft store is loaded before the draft is set, and both come before the screen opens,
    // because the screen restores the text as it starts.
    runTask(sarn::Drafts::I().ensureLoaded());
    sarn::Drafts::I().set("u:u2", "half written");
    openPeer();
    auto *composer = page->composer();
    EXPECT_TRUE(composer->draftReady());
    EXPECT_EQ(composer->field()->toPlainText(), "half written");
    // The cursor is put after the restored text, at position 12, so typing goes on where the draft
    // stopped.
    EXPECT_EQ(composer->field()->textCursor().position(), QString("half written").size());
    EXPECT_TRUE(composer->hasText());
    EXPECT_NE(button("ChatSend"), nullptr);
    composer->field()->setPlainText("changed ");
    // The draft is stored as the screen is destroyed, and word for word: the trailing space in
    // "changed " must survive.
    page.reset();
    EXPECT_EQ(sarn::Drafts::I().text("u:u2"), std::optional<QString>("changed "));
}

TEST_F(ChatPageTest, DraggingFilesShowsTheOverlayUntilTheyLeave) {
    openPeer();
    // The drag event keeps a pointer to this data and does not own it, so the data has to outlive
    // the event.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
    QDragEnterEvent enter(QPoint(100, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
    // Sent straight to the page, because a real drag would need the window system.
    QApplication::sendEvent(page.get(), &enter);
    EXPECT_TRUE(page->dragOver());
    ASSERT_TRUE(page->dropOverlay()->isVisible());
    // The overlay must let mouse events through to what lies below it.
    EXPECT_TRUE(page->dropOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    snapshot("chat_drop_overlay");
    QDragLeaveEvent leave;
    QApplication::sendEvent(page.get(), &leave);
    EXPECT_FALSE(page->dragOver());
    EXPECT_FALSE(page->dropOverlay()->isVisible());
}

TEST_F(ChatPageTest, MessagesShowInTheListNewestAtTheBottom) {
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(1, 40)));
    openPeer();
    auto *list = page->list();
    EXPECT_TRUE(list->atStart());
    const auto newest = list->rowRect(0);
    ASSERT_TRUE(newest.has_value());
    // QRect::bottom() is the last row of pixels inside the rectangle, one less than top plus
    // height. The added 1 makes it comparable with the viewport's height, so the newest row ends
    // exactly at the lower edge.
    EXPECT_EQ(newest->bottom() + 1, list->viewport()->height());
    EXPECT_TRUE(list->checkInvariants().isEmpty())
        << list->checkInvariants().join("; ").toStdString();
    snapshot("chat_messages");
}

} // namespace
