// The double-tap gate on the fake clock, and the tap actions the bubbles get through it.
#include "app/chat/rows/bubble_content.h"
#include "app/chat/rows/double_tap_gate.h"
#include "app/chat/rows/image_viewer.h"
#include "app/chat/rows/media_bubbles.h"
#include "rows_fixture.h"

#include <QTest>

namespace rows_test {
namespace {

// Drives the double-tap gate by hand on a fake clock, then through mouse clicks on real picture
// bubbles. In the first part act() makes callbacks that add their label to ran, so a test compares
// what ran and in which order. In the second part the outcome is read from the navigator's routes,
// for an opened viewer, and from host->emojiReplies, for a reaction. The tests pin the window at
// 280: a tap still waits at 279.
class TapGateTest : public ::testing::Test {
protected:
    // Declared before gate, so the clock is in place when the gate is built and is destroyed after
    // it.
    testing_support::FakeClock clock;
    sarn::DoubleTapGate gate;
    std::vector<std::string> ran;
    sarn::DoubleTapGate::Action act(std::string what) {
        // Copies the label, since the callback may run long after act() has returned.
        return [this, what] { ran.push_back(what); };
    }
};

TEST_F(TapGateTest, ASingleTapRunsAfterTheWindow) {
    gate.tap("a", act("single a"), act("double a"));
    EXPECT_TRUE(gate.waiting());
    clock.advance(279);
    EXPECT_TRUE(ran.empty());
    clock.advance(1);
    EXPECT_EQ(ran, std::vector<std::string>{"single a"});
    EXPECT_FALSE(gate.waiting());
    // Time well past the window shows that the single action does not run again.
    clock.advance(1000);
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(TapGateTest, ASecondTapOnTheSameKeyWithinTheWindowIsADouble) {
    gate.tap("a", act("single a"), act("double a"));
    clock.advance(279);
    // At 279 the window is still open. The double action runs inside this call, without a clock
    // step, and the waiting single is dropped.
    gate.tap("a", act("single a"), act("double a"));
    EXPECT_EQ(ran, std::vector<std::string>{"double a"});
    EXPECT_FALSE(gate.waiting());
    clock.advance(1000);
    EXPECT_EQ(ran, std::vector<std::string>{"double a"});
}

TEST_F(TapGateTest, ATapOnAnotherKeyRunsTheWaitingSingleAtOnce) {
    gate.tap("a", act("single a"), act("double a"));
    clock.advance(100);
    // The key differs, so a's single runs inside this call and b starts its own window at 100. It
    // is still waiting at 379 and runs at 380.
    gate.tap("b", act("single b"), act("double b"));
    EXPECT_EQ(ran, std::vector<std::string>{"single a"});
    clock.advance(279);
    EXPECT_EQ(ran.size(), 1u) << "b waits its own full window";
    clock.advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"single a", "single b"}));
}

TEST_F(TapGateTest, ATapAfterTheWindowStartsAfresh) {
    gate.tap("a", act("single a"), act("double a"));
    // At exactly 280 the first tap has already run as a single, so the next one finds nothing to
    // pair with.
    clock.advance(280);
    gate.tap("a", act("single a"), act("double a"));
    clock.advance(280);
    EXPECT_EQ(ran, (std::vector<std::string>{"single a", "single a"}));
}

TEST_F(TapGateTest, FlushRunsAndClearDrops) {
    gate.tap("a", act("single a"), act("double a"));
    gate.flush();
    EXPECT_EQ(ran, std::vector<std::string>{"single a"});
    gate.tap("b", act("single b"), act("double b"));
    gate._clear();
    clock.advance(1000);
    EXPECT_EQ(ran, std::vector<std::string>{"single a"}) << "a cleared tap never runs";
    // No timer may be left behind: clearing cancels it, rather than letting it fire with nothing
    // to do.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(TapGateTest, DestroyingTheGateDropsTheWaitingTap) {
    // Held by pointer so that the gate can be destroyed in mid-test while the clock goes on.
    auto owned = std::make_unique<sarn::DoubleTapGate>();
    owned->tap("a", act("single a"), act("double a"));
    owned.reset();
    clock.advance(1000);
    EXPECT_TRUE(ran.empty());
}

// Taps on real bubbles: the picture opens the viewer, through the gate for another's picture.
class BubbleTapTest : public RowsFixture {
protected:
    Message picture(const std::string &id, const std::string &sender) {
        Message m = msg(id, sender, 102);
        m.pictureElem = chatcore::PictureElem{};
        m.pictureElem->sourcePicture = chatcore::PictureInfo{};
        m.pictureElem->sourcePicture->url = "https://img.example.test/" + id + ".png";
        return m;
    }
    sarn::BubbleFrame *bubbleOf(int index) {
        auto *r = row(index);
        return r->findChild<sarn::PictureBubble *>();
    }
    // The bottom route is not a viewer and is left out of the count. The cast comes first so that
    // the subtraction is signed.
    int viewers() const { return int(nav->routes().size()) - 1; }
};

TEST_F(BubbleTapTest, TwoTapsOnAnothersPictureReactInsteadOfOpening) {
    host->messages = {picture("p1", "peer")};
    auto *bubble = bubbleOf(0);
    ASSERT_NE(bubble, nullptr);
    QTest::mouseClick(bubble, Qt::LeftButton);
    clock.advance(100);
    QTest::mouseClick(bubble, Qt::LeftButton);
    clock.advance(1000);
    // One entry for two taps: the pair counts as a single reaction, and no viewer follows later.
    EXPECT_EQ(host->emojiReplies, std::vector<std::string>{"p1"});
    EXPECT_EQ(viewers(), 0);
}

TEST_F(BubbleTapTest, OneTapOnAnothersPictureOpensTheViewerAfterTheWindow) {
    host->messages = {picture("p1", "peer")};
    auto *bubble = bubbleOf(0);
    QTest::mouseClick(bubble, Qt::LeftButton);
    EXPECT_EQ(viewers(), 0);
    clock.advance(280);
    testing_support::FakeClock::flush();
    ASSERT_EQ(viewers(), 1);
    auto *viewer = qobject_cast<sarn::ImageViewer *>(nav->top());
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(host->emojiReplies.empty());
}

TEST_F(BubbleTapTest, OwnPictureOpensAtEachTap) {
    host->messages = {picture("p1", "me")};
    auto *bubble = bubbleOf(0);
    QTest::mouseClick(bubble, Qt::LeftButton);
    // Checked without moving the clock, as an own picture does not wait for a second tap.
    EXPECT_EQ(viewers(), 1);
    EXPECT_FALSE(host->gate.waiting());
}

TEST_F(BubbleTapTest, TapOnAPictureThenOnAnotherRunsTheFirstAtTheSecondTap) {
    host->messages = {picture("b", "peer"), picture("a", "peer")};
    // The list is newest first, so a is at index 1 and b at index 0.
    auto *a = bubbleOf(1);
    auto *b = bubbleOf(0);
    QTest::mouseClick(a, Qt::LeftButton);
    clock.advance(50);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(viewers(), 1) << "A opened at B's tap";
    clock.advance(280);
    EXPECT_EQ(viewers(), 2) << "B opened a window later";
}

TEST_F(BubbleTapTest, ADelayedSingleTapDoesNothingOnceTheScreenHasGone) {
    host->messages = {picture("p1", "peer")};
    auto *bubble = bubbleOf(0);
    QTest::mouseClick(bubble, Qt::LeftButton);
    // The screen closes; its gate is kept here only to show the guard.
    delete screen;
    // Keeps the fixture from holding a pointer to the deleted widget.
    screen = nullptr;
    clock.advance(1000);
    testing_support::FakeClock::flush();
    // Looks under the window itself, since the navigator's routes may have gone with the screen.
    EXPECT_TRUE(window->findChildren<sarn::ImageViewer *>().isEmpty());
}

TEST_F(BubbleTapTest, NoReactionPossibleMeansNoGate) {
    host->reactions = false;
    host->messages = {picture("p1", "peer")};
    auto *bubble = bubbleOf(0);
    QTest::mouseClick(bubble, Qt::LeftButton);
    // With reactions off a second tap would have no meaning, so the first one opens the viewer
    // without a delay.
    EXPECT_EQ(viewers(), 1);
}

} // namespace
} // namespace rows_test
