// Reactions on the conversation screen: chips under the answered message, who reacted, sending
// one with its placeholder and pop, and the bar of new reactions to own messages.
#include "app/chat/reaction_bar.h"
#include "app/chat/reaction_chips.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/snack_bar.h"
#include "tests/app/chat/reaction_fixture.h"

#include <QPointer>
#include <QTest>
#include <QToolButton>

namespace chat_test {
namespace {

// Times are in milliseconds while the fixture counts seconds, so a message at 41 s carries kBase +
// 41'000.
constexpr std::int64_t kBase = 1'765'000'000'000LL; // the fixture's message time at 0 s

// Checks reactions as the user sees them. Chips and bar are looked up in the widget tree on each
// call, because an arrival may rebuild them and leave an older pointer dangling.
class ReactionsPageTest : public ChatPageTest {
protected:
    void SetUp() override {
        ChatPageTest::SetUp();
        answer("getGroupsInfo", FakeImCore::sync, 0,
               asJsonText(R"([{"groupID":"g1","groupName":"Team","memberCount":5}])"));
    }
    // Also deletes what closed meanwhile (dialogs and sheets go with deleteLater).
    void settleAll() {
        // The first pass lets running work finish and request its deletions. Those are then sent
        // by hand, since processEvents leaves DeferredDelete events waiting, and the last pass
        // handles what the deletions set off.
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    std::vector<sarn::ReactionChipView *> chips() const {
        std::vector<sarn::ReactionChipView *> out;
        // isVisibleTo asks whether the chip would show if the page did, so hidden chips are left
        // out without the page having to be on screen.
        for (auto *c : page->list()->findChildren<sarn::ReactionChipView *>())
            if (c->isVisibleTo(page.get())) out.push_back(c);
        return out;
    }
    // "emoji count" of each chip on screen.
    std::vector<std::string> chipTexts() const {
        std::vector<std::string> out;
        for (auto *c : chips())
            out.push_back(c->chip().emoji.toStdString() + " " +
                          std::to_string(c->chip().userIDs.size()) +
                          (c->chip().mine ? " mine" : ""));
        return out;
    }
    sarn::ReactionBar *bar() const { return page->findChild<sarn::ReactionBar *>(); }
    QString barText() const {
        auto *b = bar();
        // A missing bar and a hidden one both read as an empty text, so the tests need not care
        // which of the two the page uses.
        return b && b->isVisibleTo(page.get()) ? b->text() : QString();
    }
    int count(const std::string &method) {
        int n = 0;
        for (const auto &r : requests())
            n += r.method == method;
        return n;
    }
    // The arguments of each matching request, parsed from JSON, in the order of the requests.
    std::vector<kit::Value> requestsOf(const std::string &method) {
        std::vector<kit::Value> out;
        for (const auto &r : requests())
            if (r.method == method) out.push_back(kit::Value::parse(r.args));
        return out;
    }
    // Hands the message to the service's own handler, so it reaches the open page as a live
    // arrival and not as history.
    void arrive(const chatcore::Message &m) {
        svc()._onMessage(m);
        settleAll();
    }
    void saveShot(QWidget *w, const QString &name) {
        const QDir dir(QCoreApplication::applicationDirPath() + "/screenshots");
        QDir().mkpath(dir.path());
        const QImage image = w->grab().toImage();
        // An ASSERT in a helper only leaves the helper; the calling test goes on and is reported
        // as failed.
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(dir.filePath(name + ".png")));
    }
};

TEST_F(ReactionsPageTest, ThreeThumbsMakeOneChipOfThreeAndAWithdrawalLowersIt) {
    const auto own = inGroup(text("o1", "u1", "lunch at noon?", 1));
    // The first thumb comes with the history and the next two arrive live, so the chip of three
    // needs both ways to end in the same count.
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0,
           pageOf({own, inGroup(reaction("r1", "u2", "👍", own, 2))}));
    open("Team", std::nullopt, QString("g1"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"o1"})) << "reactions are no rows";
    arrive(inGroup(reaction("r2", "u3", "👍", own, 3)));
    auto third = inGroup(reaction("r3", "u4", "👍", own, 4));
    // The fixture has no name for u4, and the list of who reacted checks for one below.
    third.senderNickname = "Dee";
    arrive(third);
    EXPECT_EQ(chipTexts(), (std::vector<std::string>{"👍 3"}));
    ASSERT_EQ(chips().size(), 1u);
    EXPECT_EQ(chips()[0]->accessibleName(), "👍 3");
    arrive(inGroup(reaction("r4", "u3", "❤", own, 5)));
    EXPECT_EQ(chipTexts(), (std::vector<std::string>{"👍 3", "❤ 1"}));
    // A chip's geometry is in its parent's coordinates, so it must lie inside the parent's rect or
    // it would be cut off.
    for (auto *chip : chips())
        EXPECT_TRUE(chip->parentWidget()->rect().contains(chip->geometry()))
            << "every chip shows whole under the bubble";
    snapshot("reaction_chips");

    // u3 has reacted with two emoji. Taking back the thumb lowers 3 to 2 and must leave the heart
    // alone.
    arrive(inGroup(withdrawal("r5", "u3", "👍", own, 6)));
    EXPECT_EQ(chipTexts(), (std::vector<std::string>{"👍 2", "❤ 1"}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"o1"}));

    // A tap on the chip lists who reacted.
    QTest::mouseClick(chips()[0], Qt::LeftButton);
    settleAll();
    auto *count = page->findChild<QLabel *>("whoReactedCount");
    auto *names = page->findChild<QLabel *>("whoReactedNames");
    ASSERT_TRUE(count && names);
    EXPECT_EQ(count->text(), "2 人回应");
    // u2 and u4 remain, in the order in which they reacted.
    EXPECT_EQ(names->text(), "Bob、Dee");
    saveShot(page.get(), "who_reacted");
    auto *ok = page->findChild<kit::ModalOverlay *>()->findChild<QPushButton *>("dialogButton");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), "确定");
    QTest::mouseClick(ok, Qt::LeftButton);
    settleAll();
    // The label is really gone, not just hidden, because settleAll has also carried out the
    // deferred deletion of the dialog.
    EXPECT_FALSE(page->findChild<QLabel *>("whoReactedCount"));
}

TEST_F(ReactionsPageTest, NewReactionsToOwnMessagesShowInTheBarUntilSeen) {
    const auto o1 = text("o1", "u1", "first", 1);
    const auto o2 = text("o2", "u1", "second", 2);
    std::vector<chatcore::Message> history = {o1, o2};
    // These 28 lines from the peer make the list long enough to scroll both own messages away from
    // the newest end.
    for (int i = 3; i <= 30; ++i)
        history.push_back(text("p" + std::to_string(i), "u2", "line " + std::to_string(i), i));
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(history));
    // The mark is stored per user and conversation. It must be there before the page opens, which
    // is when it is read.
    prefs.seed("rxseen.u1.si_u1_u2", kit::Value(kBase + 10'000));
    openPeer();
    ASSERT_EQ(page->reactions().seenAt(), std::optional<std::int64_t>(kBase + 10'000));
    EXPECT_TRUE(barText().isEmpty());
    // Scrolled away from the latest messages.
    page->list()->jumpTo(page->list()->maxOffset());
    settleAll();

    auto failed = reaction("n4", "u2", "😮", o1, 44);
    failed.status = 3;
    arrive(reaction("old", "u2", "👍", o1, 5)); // before the seen mark
    arrive(reaction("r1", "u2", "👍", o1, 40));
    arrive(reaction("r2", "u2", "❤", o2, 41));
    arrive(reaction("n1", "u1", "👍", o2, 42));             // own
    arrive(withdrawal("n2", "u2", "👍", o1, 43));           // a withdrawal
    arrive(failed);                                        // failed
    arrive(reaction("n3", "u2", "👍", history.back(), 45)); // to the peer's message
    // Of the seven arrivals only r1 and r2 count: sent by someone else, not failed, no withdrawal,
    // newer than the mark at 10 s, and answering a message of u1. With more than one the bar gives
    // a number.
    EXPECT_EQ(barText(), "2 条新的表情回应");
    saveShot(page.get(), "reaction_bar");

    QTest::mouseClick(bar()->findChild<QToolButton *>("reactionBarClose"), Qt::LeftButton);
    settleAll();
    EXPECT_TRUE(barText().isEmpty());
    // The mark moves to the newest reaction that counted, r2 at 41 s, and not to the latest
    // arrival, n3 at 45 s. Memory and prefs have to agree.
    EXPECT_EQ(page->reactions().seenAt(), std::optional<std::int64_t>(kBase + 41'000));
    EXPECT_EQ(prefs.values["rxseen.u1.si_u1_u2"], kit::Value(kBase + 41'000));

    auto late = reaction("r3", "u2", "🎉", o1, 50);
    arrive(late);
    // A single new reaction is spelled out with name and emoji. The two closed before must not be
    // counted again.
    EXPECT_EQ(barText(), "Bob 回应了你的消息 🎉");
    // The point lies near the left edge, so the click lands on the bar itself and not on its close
    // button.
    QTest::mouseClick(bar(), Qt::LeftButton, {}, QPoint(20, 10));
    settleAll();
    EXPECT_TRUE(barText().isEmpty());
    EXPECT_EQ(page->reactions().seenAt(), std::optional<std::int64_t>(kBase + 50'000));
    EXPECT_EQ(prefs.values["rxseen.u1.si_u1_u2"], kit::Value(kBase + 50'000));
    // A tap both marks the reaction as seen and goes to the message it answers.
    EXPECT_EQ(page->highlightId(), std::optional<std::string>("o1"));
    clock.advance(1999);
    settleAll();
    EXPECT_EQ(page->highlightId(), std::optional<std::string>("o1"));
    clock.advance(1);
    settleAll();
    EXPECT_FALSE(page->highlightId().has_value()) << "the highlight lasts 2 s";
}

TEST_F(ReactionsPageTest, AReactionToAMessageNotOnScreenLoadsAroundIt) {
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0,
           pageOf({text("o1", "u1", "first", 1)}));
    prefs.seed("rxseen.u1.si_u1_u2", kit::Value(kBase));
    openPeer();
    // An own message that the loaded history does not contain. The bar still announces the
    // reaction, but there is no row to scroll to.
    const auto gone = text("o0", "u1", "older", 0);
    arrive(reaction("r1", "u2", "👍", gone, 40));
    EXPECT_EQ(barText(), "Bob 回应了你的消息 👍");
    // Opening the page may already have sent such a request, so only the increase is checked.
    const int before = count("getAdvancedHistoryMessageListReverse");
    kit::launch(page->reactions().gotoReaction(page->reactions().pending().front()), "test");
    settleAll();
    EXPECT_EQ(count("getAdvancedHistoryMessageListReverse"), before + 1) << "a jump";
}

// Opens a conversation with one message from the peer and follows a picked emoji through its
// placeholder, the created quote and the send.
class SendReactionTest : public ReactionsPageTest {
protected:
    void SetUp() override {
        ReactionsPageTest::SetUp();
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf({peerText}));
        // The created message is canned and holds a thumb whichever emoji was picked, so what the
        // page asked for has to be read from the requests. It has no ex either; the page must add
        // that before sending.
        answer("createQuoteMessage", FakeImCore::sync, 0,
               asJsonText(kit::Value{{"clientMsgID", "r-sent"},
                                     {"contentType", 114},
                                     {"sendID", "u1"},
                                     {"quoteElem", {{"text", "👍"}}}}
                              .dump()));
    }
    void openWithSnacks() {
        openPeer();
        // The page owns the host. The QPointer turns null when the page deletes it, which snack
        // relies on.
        host = new kit::SnackBarHost(page.get());
    }
    // Opens the emoji sheet for the peer's text and picks `emoji`.
    void pick(const std::string &emoji) {
        // Messages are held newest first, so the last one is the peer's text even when a
        // placeholder stands in front of it.
        kit::launch(page->reactions().emojiReply(page->messages().back()), "test");
        settleAll();
        auto *sheet = page->findChild<kit::ModalOverlay *>();
        ASSERT_TRUE(sheet);
        // Ends the sheet with a result, as a tap on that emoji would.
        sheet->finish(emoji);
        settleAll();
    }
    QString snack() const {
        if (!host || !host->current()) return {};
        auto *t = host->current()->findChild<QLabel *>("snackBarText");
        return t ? t->text() : QString();
    }

    const chatcore::Message peerText = text("p1", "u2", "we won!", 1);
    QPointer<kit::SnackBarHost> host;
};

TEST_F(SendReactionTest, APickedEmojiShowsAsOwnChipAtOnceAndPopsThenTheSentMessageTakesOver) {
    const auto sent = reaction("r-sent", "u1", "👍", peerText, 9);
    // The answer is held back until releaseDeferred, which keeps the page in its sending state for
    // the checks in between.
    answer("sendMessage", FakeImCore::deferred, 0, asJsonText(sent.toJson().dump()));
    openWithSnacks();
    pick("👍");
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    ASSERT_EQ(page->messages().front().clientMsgID.value_or("").rfind("pending_", 0), 0u);
    EXPECT_EQ(page->messages().front().ex, std::optional<std::string>(R"({"k":"react"})"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"p1"}));
    EXPECT_EQ(chipTexts(), (std::vector<std::string>{"👍 1 mine"}));
    ASSERT_EQ(chips().size(), 1u);
    // The clock is a fake and has not moved, so the pop is still at its first frame.
    EXPECT_DOUBLE_EQ(chips()[0]->scale(), 1.5);
    clock.advance(210);
    settleAll();
    ASSERT_EQ(chips().size(), 1u);
    EXPECT_LT(chips()[0]->scale(), 1.0) << "ease-out-back overshoots below 1 before settling";
    // Both steps together make 420 ms, the full length of the animation.
    clock.advance(210);
    settleAll();
    EXPECT_DOUBLE_EQ(chips()[0]->scale(), 1.0);
    // This makes 700 ms since the pick, by which time the key naming the popping chip must be
    // cleared.
    clock.advance(280);
    settleAll();
    EXPECT_FALSE(page->reactions().popKey().has_value());

    // While the send runs, another pick is not offered.
    kit::launch(page->reactions().emojiReply(page->messages().back()), "test");
    settleAll();
    EXPECT_FALSE(page->findChild<kit::ModalOverlay *>());

    const auto creates = requestsOf("createQuoteMessage");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0]["quoteText"], "👍");
    EXPECT_EQ(creates[0]["quoteMessage"]["clientMsgID"], "p1");
    fake->releaseDeferred();
    settleAll();
    const auto sends = requestsOf("sendMessage");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0]["message"]["ex"], R"({"k":"react"})");
    EXPECT_EQ(sends[0]["userID"], "u2");
    // The sent message takes the placeholder's place. If both stayed, the list would hold three
    // entries.
    EXPECT_EQ(held(), (std::vector<std::string>{"r-sent", "p1"}));
    EXPECT_EQ(chipTexts(), (std::vector<std::string>{"👍 1 mine"}));
    EXPECT_FALSE(page->reactions().sheetOpen());

    // The same emoji again sends nothing.
    kit::launch(page->reactions().sendReaction("👍", page->messages().back()), "test");
    settleAll();
    // Still the one request from the first pick, and no snack: a repeated reaction is dropped
    // silently.
    EXPECT_EQ(count("createQuoteMessage"), 1);
    EXPECT_TRUE(snack().isEmpty());
}

TEST_F(SendReactionTest, AFailedSendTakesTheChipAwayAndSaysSo) {
    // The send fails after the placeholder is already in the list, so the page has to undo it.
    answer("sendMessage", FakeImCore::sync, 1, R"({"code":1004,"msg":"refused"})");
    openWithSnacks();
    pick("❤");
    EXPECT_EQ(held(), (std::vector<std::string>{"p1"}));
    EXPECT_TRUE(chips().empty());
    EXPECT_EQ(snack(), "回应没有发出去，请重试");
    EXPECT_FALSE(page->reactions().sheetOpen());
}

TEST_F(SendReactionTest, APickIsDroppedWhenTheConversationBecameKnownMeanwhile) {
    answer("sendMessage", FakeImCore::sync, 0, asJsonText(peerText.toJson().dump()));
    // The conversation's id comes late; the peer's message arrives before it.
    answer("getConversationIDBySessionType", FakeImCore::deferred, 0, R"("si_u1_u2")");
    openWithSnacks();
    svc()._onMessage(peerText);
    settleAll();
    ASSERT_FALSE(page->conversationID().has_value());
    kit::launch(page->reactions().emojiReply(page->messages().back()), "test");
    settleAll();
    // The id arrives while the sheet is open, so the pick below belongs to a state of the page
    // that no longer holds.
    fake->releaseDeferred();
    settleAll();
    ASSERT_TRUE(page->conversationID().has_value());
    auto *sheet = page->findChild<kit::ModalOverlay *>();
    ASSERT_TRUE(sheet);
    sheet->finish("👍");
    settleAll();
    EXPECT_EQ(count("createQuoteMessage"), 0);
    // Dropping the pick has to reset this too, just as a finished or failed send does.
    EXPECT_FALSE(page->reactions().sheetOpen());
}

TEST(ReactionChipPop, ScaleRunsFromOneAndAHalfToOneOverTheDuration) {
    using sarn::ReactionChipView;
    // Times outside the animation are clamped: before 0 the scale stays at 1.5, after 420 ms at 1.
    // In between it falls, dips below 1 and comes back, so it is not monotonic.
    EXPECT_DOUBLE_EQ(ReactionChipView::popScale(-5), 1.5);
    EXPECT_DOUBLE_EQ(ReactionChipView::popScale(0), 1.5);
    EXPECT_LT(ReactionChipView::popScale(40), 1.5);
    EXPECT_GT(ReactionChipView::popScale(40), 1.0);
    EXPECT_LT(ReactionChipView::popScale(300), 1.0) << "the overshoot";
    EXPECT_DOUBLE_EQ(ReactionChipView::popScale(420), 1.0);
    EXPECT_DOUBLE_EQ(ReactionChipView::popScale(10'000), 1.0);
}

} // namespace
} // namespace chat_test
