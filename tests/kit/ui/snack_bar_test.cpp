/*
 * Checks a host that shows short messages one after another at the bottom of a widget. A shown
 * message stays for its duration on the fake clock, or until its action is clicked; then the next
 * in the queue takes its place and starts its own time. The host belongs to the area it floats
 * over and goes away with it.
 */
#include "kit/ui/snack_bar.h"
#include "testing/fake_clock.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class SnackBarTest : public ::testing::Test {
protected:
    SnackBarTest() {
        area.resize(400, 600);
        area.show();
        host = new kit::SnackBarHost(&area);
    }

    QString shownText() const {
        // No bar gives an empty string, so tests that mean "nothing shown" check current() itself.
        auto *bar = host->current();
        return bar ? bar->findChild<QLabel *>("snackBarText")->text() : QString();
    }

    // Declared before the area, so it is destroyed after the host whose timers run on it.
    testing_support::FakeClock clock;
    QWidget area;
    kit::SnackBarHost *host;
};

TEST_F(SnackBarTest, AMessageStaysForFourSecondsOfTheClock) {
    host->show("发送失败");
    ASSERT_NE(host->current(), nullptr);
    EXPECT_EQ(shownText(), "发送失败");
    EXPECT_TRUE(host->current()->isVisible());
    clock.advance(3999);
    EXPECT_EQ(shownText(), "发送失败");
    clock.advance(1);
    EXPECT_EQ(host->current(), nullptr);
}

TEST_F(SnackBarTest, MessagesShowOneAtATimeInOrderEachForItsOwnDuration) {
    host->show("one");
    host->show("two");
    // The last argument is the duration in milliseconds, here instead of the usual 4000.
    host->show("three", {}, {}, 1000);
    EXPECT_EQ(shownText(), "one");
    // The message on screen is not counted as queued.
    EXPECT_EQ(host->queued(), 2u);
    EXPECT_EQ(area.findChildren<QFrame *>("snackBar").size(), 1);

    clock.advance(4000);
    EXPECT_EQ(shownText(), "two");
    // Now at 7000 ms. Had the second message's time begun at its show call, it would have ended at
    // 4000.
    clock.advance(3000);
    EXPECT_EQ(shownText(), "two") << "the second got a full 4 s of its own";
    clock.advance(1000);
    EXPECT_EQ(shownText(), "three");
    clock.advance(1000);
    EXPECT_EQ(host->current(), nullptr);
    EXPECT_EQ(host->queued(), 0u);
}

TEST_F(SnackBarTest, TheActionRunsItsHandlerAndClosesTheBar) {
    int undone = 0;
    host->show("已删除", "撤销", [&] { ++undone; });
    host->show("next");
    auto *action = host->current()->findChild<QPushButton *>("snackBarAction");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "撤销");
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(shownText(), "next");
    EXPECT_EQ(host->current()->findChild<QPushButton *>("snackBarAction"), nullptr)
        << "no action without a handler";
    // The same 4 s also use up the time of "next", so no bar is left afterwards.
    clock.advance(4000);
    EXPECT_EQ(undone, 1) << "the old bar's timer is gone";
    EXPECT_EQ(host->current(), nullptr);
}

TEST_F(SnackBarTest, TheBarFloatsAtTheBottomAndFollowsTheAreasSize) {
    host->show("hello");
    QRect g = host->current()->geometry();
    EXPECT_EQ(g.left(), 16);
    EXPECT_EQ(g.width(), 400 - 32);
    // QRect::bottom() is the last row inside, hence the + 1 to get the edge: 16 px above the
    // area's bottom.
    EXPECT_EQ(g.bottom() + 1, 600 - 16);
    area.resize(1200, 500);
    g = host->current()->geometry();
    EXPECT_EQ(g.width(), 560) << "no wider than its maximum";
    // Centred, the bar runs from (1200 - 560) / 2 = 320 to 879, and QRect rounds the centre down
    // to 599.
    EXPECT_EQ(g.center().x(), 600 - 1);
    EXPECT_EQ(g.bottom() + 1, 500 - 16);
}

TEST_F(SnackBarTest, TheHostIsFoundFromAnyWidgetInsideItsArea) {
    // Two levels deep, so looking at the direct parent alone would not find the host.
    auto *inner = new QWidget(new QWidget(&area));
    EXPECT_EQ(kit::SnackBarHost::of(inner), host);
    EXPECT_EQ(kit::SnackBarHost::of(&area), host);
    QWidget elsewhere;
    EXPECT_EQ(kit::SnackBarHost::of(&elsewhere), nullptr);
}

TEST_F(SnackBarTest, AnAreaThatGoesAwayTakesItsPendingMessagesAlong) {
    auto *own = new QWidget();
    own->resize(300, 300);
    auto *h = new kit::SnackBarHost(own);
    h->show("a");
    h->show("b");
    // One message is showing and one is queued; both go with the host, which the area owns.
    delete own;
    clock.advance(10000); // no timer may fire into the deleted host
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

} // namespace
