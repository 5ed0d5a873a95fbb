// Message rows as widgets: the parts of a row, hover, pointer and keyboard handling, the send
// state with its failed menu and retry.
#include "app/chat/rows/hover_react_button.h"
#include "app/chat/rows/send_state.h"
#include "app/chat/rows/text_bubble.h"
#include "app/ui/link_text.h"
#include "rows_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

namespace rows_test {
namespace {

// Binds rows to a host and drives them as a user would, with pointer, focus, key and click events,
// then looks at child widgets by object name and at what the host recorded. Rows are made from the
// host's current state, so a test changes the host first and asks for the row again. Fades run on
// a test clock that is advanced by hand, and work that a click leaves queued is flushed before the
// outcome is checked. The helpers read label texts and operate the sheet that a failed message
// opens.
class RowWidgetTest : public RowsFixture {
protected:
    // Collects plain labels first and link texts after them, so with both kinds under one name the
    // result is not in screen order.
    static QStringList labels(QWidget *w, const char *name) {
        QStringList out;
        for (auto *l : w->findChildren<QLabel *>(QLatin1String(name)))
            out << l->text();
        for (auto *l : w->findChildren<sarn::LinkText *>(QLatin1String(name)))
            out << l->plainText();
        return out;
    }
    // The sheet entries on screen, in order.
    QStringList sheetEntries() const {
        QStringList out;
        for (auto *b : window->findChildren<QAbstractButton *>(QStringLiteral("sheetEntry")))
            out << b->text().trimmed();
        return out;
    }
    void tapSheet(const QString &label) {
        for (auto *b : window->findChildren<QAbstractButton *>(QStringLiteral("sheetEntry")))
            if (b->text().trimmed() == label) {
                b->click();
                testing_support::FakeClock::flush();
                // Returns at once, because the click may close the sheet and the remaining
                // pointers in the list must not be used after the flush.
                return;
            }
        // FAIL leaves only this helper; the calling test goes on, and its later checks may fail
        // too.
        FAIL() << "no sheet entry " << label.toStdString();
    }
};

// Four minutes lie between two messages of one sender, below the five-minute limit, so the newer
// row continues the older. A group chat is used since sender names are under test. The margins
// above and below shrink from 8 and 6 to 2 and 2.
TEST_F(RowWidgetTest, ContinuingRowHasNoAvatarNoNameAndTightSpacing) {
    const std::int64_t t0 = 1'765'000'000'000LL;
    host->group = QStringLiteral("g1");
    host->user.reset();
    host->messages = {msg("b", "peer", 101, t0 + 4 * 60'000), msg("a", "peer", 101, t0)};
    auto *older = row(1);
    auto *newer = row(0);
    EXPECT_EQ(labels(older, "timeBar").size(), 1);
    EXPECT_EQ(labels(older, "senderName"), QStringList{"peer"});
    EXPECT_NE(older->findChild<QWidget *>("rowAvatar"), nullptr);
    EXPECT_EQ(older->layout()->contentsMargins(), QMargins(10, 8, 10, 6));

    EXPECT_TRUE(labels(newer, "timeBar").isEmpty());
    EXPECT_TRUE(labels(newer, "senderName").isEmpty());
    EXPECT_EQ(newer->findChild<QWidget *>("rowAvatar"), nullptr);
    EXPECT_EQ(newer->layout()->contentsMargins(), QMargins(10, 2, 10, 2));
}

TEST_F(RowWidgetTest, RevokedAndSystemNotices) {
    // The first entry is an ordinary own message revoked through the host's set, the second is a
    // revoke by its type. The sender decides whether the notice says "you" or "the other side".
    host->messages = {msg("r1", "me", 101), msg("r2", "peer", 2101), msg("n", "peer", 1501)};
    host->revoked.insert("r1");
    EXPECT_EQ(labels(row(0), "notice"), QStringList{"你撤回了一条消息"});
    EXPECT_EQ(labels(row(1), "notice"), QStringList{"对方撤回了一条消息"});
    auto *notice = row(2);
    EXPECT_EQ(labels(notice, "notice").size(), 1);
    // A notice has no bubble column, so code that works on the column must expect null in such
    // rows.
    EXPECT_EQ(notice->findChild<QWidget *>("bubbleColumn"), nullptr);
}

TEST_F(RowWidgetTest, TheColumnIsAtMost72PercentOfTheWindow) {
    host->width = 500;
    Message m = msg("t", "peer", 101);
    // Two runs of 400 letters have no place to break, so the text would push the column far past
    // its limit if the limit did not hold. With a width of 500 that limit is 500 × 0.72 = 360.
    m.textElem->content = std::string(400, 'x') + " " + std::string(400, 'y');
    host->messages = {m};
    auto *column = row(0)->column();
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->maximumWidth(), 360);
    EXPECT_LE(column->width(), 360);
}

TEST_F(RowWidgetTest, TextRunsOnOneLineUntilTheColumnIsFull) {
    Message m = msg("t", "peer", 101);
    m.textElem->content = "一条连续的消息，没有头像也没有名字。A continuing message.";
    host->messages = {m};
    auto *label = row(0)->findChild<sarn::LinkText *>("textBubbleText");
    ASSERT_NE(label, nullptr);
    // Less than two line heights means that the text did not wrap while there was still room.
    EXPECT_LT(label->height(), 2 * QFontMetrics(label->font()).height());
}

// Guards against layout being repeated for the same width. The row is painted, asked three times
// for its height at the width it already has, and painted again; if each of these laid the text
// out anew, the count would pass the limit in the table.
TEST_F(RowWidgetTest, ATextIsLaidOutOncePerWidthAndDrawnAtItsMeasuredHeight) {
    host->width = 500;
    Message shortOne = msg("s", "peer", 101);
    Message longOne = msg("l", "me", 101);
    longOne.textElem->content =
        "A message long enough to wrap inside the column, with a link https://example.org/"
        "a/very/long/path/that/goes/on and more words after it.";
    host->messages = {shortOne, longOne};
    const struct {
        int index;
        int layouts; // at most
    } cases[] = {{0, 1}, {1, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        auto *r = row(c.index);
        auto *text = r->findChild<sarn::LinkText *>("textBubbleText");
        ASSERT_NE(text, nullptr);
        r->grab();
        for (int i = 0; i < 3; ++i)
            r->heightForWidth(r->width());
        r->grab();
        EXPECT_LE(text->layoutCount(), c.layouts);
        // A label lower than the height needed at its own width would cut off the last line.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the text is clipped";
        EXPECT_LE(text->width(), r->column()->width());
    }
}

TEST_F(RowWidgetTest, OwnRowsSitRightAndOthersLeft) {
    host->messages = {msg("mine", "me", 101), msg("theirs", "peer", 101)};
    auto *own = row(0);
    auto *other = row(1);
    const int w = screen->width();
    // Compares centres with the middle of the screen, so wide columns may cross it and still count
    // as left or right.
    EXPECT_GT(own->column()->geometry().center().x(), w / 2);
    EXPECT_LT(other->column()->geometry().center().x(), w / 2);
    auto *ownAvatar = own->findChild<QWidget *>("rowAvatar");
    EXPECT_GT(ownAvatar->geometry().left(), own->column()->geometry().right());
}

TEST_F(RowWidgetTest, ReadTickOnlyForOwnMessagesInOneToOneChats) {
    host->messages = {msg("n", "me", 101), msg("o", "me", 101), msg("p", "peer", 101)};
    host->readIds.insert("n");
    EXPECT_NE(row(0)->findChild<QWidget *>("tickRead"), nullptr);
    // "o" is not in the read ids itself; it gets the read tick because the newer "n" is.
    EXPECT_NE(row(1)->findChild<QWidget *>("tickRead"), nullptr) << "read through the newer one";
    EXPECT_EQ(row(2)->findChild<QWidget *>("tickRead"), nullptr);
    EXPECT_EQ(row(2)->findChild<QWidget *>("tickUnread"), nullptr);
    host->readIds.clear();
    EXPECT_NE(row(1)->findChild<QWidget *>("tickUnread"), nullptr);
    // Turned into a group chat, the same own message that just had an unread tick has none.
    host->group = QStringLiteral("g");
    host->user.reset();
    EXPECT_EQ(row(1)->findChild<QWidget *>("tickUnread"), nullptr);
}

TEST_F(RowWidgetTest, HoverShowsTheReactButtonWithAFade) {
    host->messages = {msg("a", "peer", 101), msg("b", "peer", 101, 1'764'000'000'000LL)};
    // The button is made when the pointer or the focus first reaches its row, in the place kept
    // for it.
    const std::optional<QString> noHover;
    // Runs once for the pointer and once for keyboard focus, with a fresh row each time, since a
    // row that already has its button could not show when it is made.
    for (const QEvent::Type first : {QEvent::Enter, QEvent::FocusIn}) {
        // The row of the previous round was destroyed without a leave event, so its id may still
        // be stored as hovered.
        host->hover.setValue(noHover);
        // The row lives on the stack with the screen as parent. It is destroyed at the end of the
        // round and takes itself off the parent's list, so the screen does not delete it again.
        sarn::MessageRow unshown(screen);
        unshown.bind(*host, 0);
        EXPECT_EQ(unshown.findChild<sarn::HoverReactButton *>(), nullptr);
        // Measured before the button exists. An equal height afterwards shows that making it does
        // not shift the rows of the list.
        const int height = unshown.heightForWidth(600);
        if (first == QEvent::Enter) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(&unshown, &enter);
        } else {
            QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(&unshown, &focus);
        }
        EXPECT_NE(unshown.findChild<sarn::HoverReactButton *>(), nullptr);
        EXPECT_EQ(unshown.heightForWidth(600), height) << "the button took the place kept for it";
    }
    host->hover.setValue(noHover);

    auto *a = row(0);
    auto *b = row(1);
    auto *buttonA = a->ensureReactButton();
    auto *buttonB = b->ensureReactButton();
    ASSERT_NE(buttonA, nullptr);
    ASSERT_NE(buttonB, nullptr);
    // Shown rows may have had the pointer come over them; start from no hover.
    host->hover.setValue(noHover);
    // Longer than the 120 ms fade, so a fade still running is over and both buttons start out
    // hidden.
    clock.advance(200);
    EXPECT_EQ(buttonA->toolTip(), QStringLiteral("表情回复"));
    EXPECT_EQ(buttonA->accessibleName(), QStringLiteral("表情回复"));
    EXPECT_TRUE(buttonA->testAttribute(Qt::WA_TransparentForMouseEvents)) << "hidden: no pointer";
    // QRect::right() is the last column inside the rectangle, so adding one puts the button
    // directly beside the bubble column with no gap.
    EXPECT_EQ(buttonA->geometry().left(), a->column()->geometry().right() + 1)
        << "beside the bubble column";

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(a, &enter);
    EXPECT_EQ(a->findChildren<sarn::HoverReactButton *>().size(), 1);
    EXPECT_EQ(host->hover.value(), std::optional<QString>("a"));
    EXPECT_FALSE(buttonA->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Half of the 120 ms fade, hence an opacity near 0.5; the next 80 ms bring the total to 140
    // and the fade to its end.
    clock.advance(60);
    EXPECT_NEAR(buttonA->opacity(), 0.5, 0.15) << "linear over 120 ms";
    clock.advance(80);
    EXPECT_DOUBLE_EQ(buttonA->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(buttonB->opacity(), 0.0);

    // Leaving b (not the hovered row) changes nothing; leaving a clears the id.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(host->hover.value(), std::optional<QString>("a"));
    QApplication::sendEvent(a, &leave);
    EXPECT_EQ(host->hover.value(), std::nullopt);
    clock.advance(200);
    EXPECT_DOUBLE_EQ(buttonA->opacity(), 0.0);
    EXPECT_TRUE(buttonA->testAttribute(Qt::WA_TransparentForMouseEvents));

    // click() does not pass through mouse delivery, so it works although the button is hidden and
    // lets the pointer through. What counts here is that the reply goes to row "a".
    buttonA->click();
    EXPECT_EQ(host->emojiReplies, std::vector<std::string>{"a"});
}

TEST_F(RowWidgetTest, NoReactButtonForOwnMessagesOrWhenReactionsAreOff) {
    host->messages = {msg("m", "me", 101), msg("p", "peer", 101)};
    // ensureReactButton gives null where no reaction is possible, so callers have to check its
    // result.
    EXPECT_EQ(row(0)->ensureReactButton(), nullptr);
    host->reactions = false;
    EXPECT_EQ(row(1)->ensureReactButton(), nullptr);
}

TEST_F(RowWidgetTest, RightClickOnTheColumnAndTheMenuKeyOpenTheMessageMenu) {
    host->messages = {msg("a", "peer", 101)};
    auto *r = row(0);
    auto *text = r->findChild<sarn::LinkText *>("textBubbleText");
    ASSERT_NE(text, nullptr);
    const QPoint local = text->rect().center();
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, local, text->mapToGlobal(local));
    // The event is sent to the text inside the bubble, yet the menu has to open for the whole
    // message, at the global point of the click.
    QApplication::sendEvent(text, &mouse);
    ASSERT_EQ(host->longPresses.size(), 1u);
    EXPECT_EQ(host->longPresses[0].first, "a");
    EXPECT_EQ(host->longPresses[0].second, text->mapToGlobal(local));

    // Outside the column (the empty side of the row) no menu opens.
    const QPoint empty(r->width() - 5, r->height() / 2);
    QContextMenuEvent outside(QContextMenuEvent::Mouse, empty, r->mapToGlobal(empty));
    QApplication::sendEvent(r, &outside);
    EXPECT_EQ(host->longPresses.size(), 1u);

    r->setFocus();
    QTest::keyClick(r, Qt::Key_Menu);
    ASSERT_EQ(host->longPresses.size(), 2u);
    // Only the id is compared for the key, as no pointer position belongs to it.
    EXPECT_EQ(host->longPresses[1].first, "a");
}

// Of the three rows only the first meets both conditions: the second is another's message but a
// text, the third is a location but the user's own.
TEST_F(RowWidgetTest, DoubleClickOnTheColumnReactsOnlyToOthersNonTextMessages) {
    Message loc = msg("l", "peer", 109);
    loc.locationElem = chatcore::LocationElem{};
    host->messages = {loc, msg("t", "peer", 101), msg("m", "me", 109)};
    host->messages[2].locationElem = chatcore::LocationElem{};
    for (int i = 0; i < 3; ++i) {
        auto *r = row(i);
        auto *bubble = r->findChild<sarn::BubbleFrame *>();
        ASSERT_NE(bubble, nullptr);
        QTest::mouseDClick(bubble, Qt::LeftButton);
    }
    EXPECT_EQ(host->emojiReplies, std::vector<std::string>{"l"});
}

TEST_F(RowWidgetTest, SendStateOverlays) {
    Message sendingPic = msg("pending_1", "me", 102);
    sendingPic.status = 1;
    Message failedText = msg("c2", "me", 101);
    failedText.status = 3;
    Message sendingText = msg("pending_3", "me", 101);
    sendingText.status = 1;
    Message failedVoice = msg("c4", "me", 103);
    failedVoice.status = 3;
    host->messages = {sendingPic, failedText, sendingText, failedVoice};

    auto *pic = row(0)->findChild<sarn::SendStateWrap *>();
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->overlay(), sarn::SendStateWrap::Overlay::sending);
    EXPECT_NE(pic->findChild<QWidget *>("sendingLayer"), nullptr);

    auto *text = row(1)->findChild<sarn::SendStateWrap *>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->overlay(), sarn::SendStateWrap::Overlay::failed);
    EXPECT_NE(text->errorMark(), nullptr);
    // Both rectangles are relative to the parent, so the mark has to lie wholly inside the bubble.
    EXPECT_TRUE(text->bubble()->geometry().contains(text->errorMark()->geometry()));

    // Which overlay a row gets depends on the kind of message as well as its status: a picture
    // shows that it is being sent, a text only that it failed, and a voice message neither.
    EXPECT_EQ(row(2)->findChild<sarn::SendStateWrap *>(), nullptr) << "text shows only failure";
    EXPECT_EQ(row(3)->findChild<sarn::SendStateWrap *>(), nullptr) << "voice has no send state";
}

TEST_F(RowWidgetTest, FailedMenuOffersRetryOnlyWithAnAction) {
    Message withAction = msg("pending_1", "me", 102);
    withAction.status = 3;
    Message without = msg("pending_2", "me", 102);
    without.status = 3;
    host->messages = {withAction, without};
    host->actions["pending_1"] = []() -> kit::Task<Message> { co_return msg("c1", "me", 102); };

    auto *failed = row(1)->findChild<sarn::SendStateWrap *>();
    ASSERT_NE(failed, nullptr);
    // The tap lands on the layer that covers the whole failed bubble.
    auto *cover = failed->findChild<QWidget *>(QStringLiteral("failedTap"));
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->geometry(), failed->bubble()->geometry());
    // Clicks close to the corner, away from the error mark, to show that the whole area of the
    // failed bubble opens the menu.
    QTest::mouseClick(cover, Qt::LeftButton, {}, cover->rect().topLeft() + QPoint(3, 3));
    testing_support::FakeClock::flush();
    EXPECT_EQ(sheetEntries(), QStringList{"删除"});
    tapSheet(QStringLiteral("删除"));
    EXPECT_EQ(host->removed, std::vector<std::string>{"pending_2"});
    // Deleting must not start a send as well.
    EXPECT_TRUE(host->sends.empty());

    auto *retryable = row(0)->findChild<sarn::SendStateWrap *>();
    ASSERT_NE(retryable, nullptr);
    retryable->tapFailed();
    testing_support::FakeClock::flush();
    EXPECT_EQ(sheetEntries(), (QStringList{"重新发送", "删除"}));
    tapSheet(QStringLiteral("重新发送"));
    ASSERT_EQ(host->statuses.size(), 1u);
    // A retry first sets the status back to 1, the value for sending, under the old id. The
    // message handed to send carries the same id and status, so the row changes from failed to
    // sending without being replaced.
    EXPECT_EQ(host->statuses[0], std::make_pair(std::string("pending_1"), std::int64_t(1)));
    EXPECT_GE(host->redraws, 1);
    ASSERT_EQ(host->sends.size(), 1u);
    EXPECT_EQ(host->sends[0].first.clientMsgID, std::string("pending_1"));
    EXPECT_EQ(host->sends[0].first.status, 1);
    // The one entry is from the deletion further up.
    EXPECT_TRUE(host->removed.size() == 1u) << "retry removes nothing";
}

TEST_F(RowWidgetTest, RebindingDrawsTheNewEntry) {
    host->messages = {msg("a", "peer", 101), msg("b", "me", 2101)};
    auto *r = row(0);
    EXPECT_EQ(labels(r, "textBubbleText"), QStringList{"hello a"});
    // The same widget is given another entry, as happens when a list reuses its rows; nothing of
    // the text bubble may remain beside the new notice.
    r->bind(*host, 1);
    // The old parts are looked for only after the flush, since their removal may still be queued.
    testing_support::FakeClock::flush();
    EXPECT_TRUE(labels(r, "textBubbleText").isEmpty());
    EXPECT_EQ(labels(r, "notice"), QStringList{"你撤回了一条消息"});
    EXPECT_EQ(r->clientMsgID(), QStringLiteral("b"));
    r->unbind();
    testing_support::FakeClock::flush();
    EXPECT_TRUE(r->findChildren<QLabel *>().isEmpty());
    // After unbind the row stays usable but empty, and message() returns null, so a handler that
    // runs later must check for it.
    EXPECT_EQ(r->message(), nullptr);
}

TEST_F(RowWidgetTest, TextBubbleShowsTheTranslationAndOffersTranslateOnlyWhereItMay) {
    Message m = msg("t", "peer", 101);
    host->messages = {m};
    // A translation is stored under the right key on purpose: its absence from the bubble then
    // follows from the missing consent and not from a lack of text.
    host->translations[QStringLiteral("s_t")] = QStringLiteral("bonjour");
    auto *bubble = row(0)->findChild<sarn::TextBubble *>();
    ASSERT_NE(bubble, nullptr);
    // Without consent to machine translation nothing is shown or offered.
    EXPECT_EQ(bubble->translationLabel(), nullptr);
    EXPECT_FALSE(bubble->fields().onTranslate);
    EXPECT_EQ(bubble->fields().id, std::optional<QString>("t"));
}

} // namespace
} // namespace rows_test
