// Where the taps on bubbles lead: the map, the merged history, the group call, the quoted
// message, the voice player and the picture viewer's own buttons.
#include "app/chat/rows/image_viewer.h"
#include "app/chat/rows/voice_bubble.h"
#include "app/media/voice_player.h"
#include "app/navigation.h"
#include "kit/ui/snack_bar.h"
#include "rows_fixture.h"
#include "testing/run_task.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace rows_test {
namespace {

// Clicks bubbles inside real rows and checks where the click arrives: the launcher's list of
// addresses, the navigator's routes, or the counters and lists the host keeps. A test fills
// host->messages first, then finds a bubble by its object name through row(index); after a change
// to the host or to the viewer hook it looks the bubble up again, since whether a bubble takes
// taps follows from that state. The viewer hook and the voice player are shared by the whole
// process, so what a test sets there is put back at its end.
class RowTapTest : public RowsFixture {
protected:
    void SetUp() override {
        RowsFixture::SetUp();
        // Own messages: every tap acts at once, without the tap gate.
        host->reactions = false;
    }
    void TearDown() override {
        // The hook set in the merged history test captures a local vector by reference. Left in
        // place, it would write to a dead object when a later test opened a viewer.
        sarn::screens().mergedHistory = nullptr;
        RowsFixture::TearDown();
    }
    // Searches the whole subtree of the row and gives null when no bubble has that name, which
    // some tests use to show that a part is absent.
    sarn::BubbleFrame *bubbleNamed(int index, const char *name) {
        return row(index)->findChild<sarn::BubbleFrame *>(QLatin1String(name));
    }
};

TEST_F(RowTapTest, LocationOpensTheMapOnlyWithBothCoordinates) {
    Message both = msg("l1", "peer", 109);
    both.locationElem = chatcore::LocationElem{};
    both.locationElem->latitude = 31.5;
    both.locationElem->longitude = 121.25;
    // Copied once both coordinates are set, so the two messages differ only in the id and the
    // missing longitude.
    Message half = both;
    half.clientMsgID = "l2";
    half.locationElem->longitude.reset();
    host->messages = {both, half};
    auto *withCoords = bubbleNamed(0, "locationBubble");
    auto *without = bubbleNamed(1, "locationBubble");
    ASSERT_TRUE(withCoords && without);
    EXPECT_FALSE(without->hasTap());
    EXPECT_EQ(without->findChild<QLabel *>("locationCoords"), nullptr);
    QTest::mouseClick(withCoords, Qt::LeftButton);
    const auto urls = launcher.targetsOf(testing_support::FakeLauncher::Kind::url);
    // Exactly one address is expected, and it has to carry the latitude.
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_TRUE(urls[0].contains("31.5")) << urls[0].toStdString();
}

TEST_F(RowTapTest, MergedHistoryOpensItsViewerWhenThereIsOne) {
    Message merged = msg("m", "peer", 107);
    merged.mergeElem = chatcore::MergeElem{};
    host->messages = {merged};
    EXPECT_FALSE(bubbleNamed(0, "mergedBubble")->hasTap()) << "no viewer, no tap";
    // The merge element is empty, so the bubble shows its default title.
    EXPECT_EQ(row(0)->findChild<QLabel *>("mergedTitle")->text(), QStringLiteral("聊天记录"));

    std::vector<std::string> opened;
    sarn::screens().mergedHistory = [&opened](const chatcore::Message &m) {
        opened.push_back(m.clientMsgID.value_or(""));
        return new QWidget;
    };
    // The bubble is fetched anew, because the one checked above was made while no viewer was
    // registered.
    QTest::mouseClick(bubbleNamed(0, "mergedBubble"), Qt::LeftButton);
    testing_support::FakeClock::flush();
    EXPECT_EQ(opened, std::vector<std::string>{"m"});
    // Two routes are the one present at the start and the viewer just pushed.
    EXPECT_EQ(nav->routes().size(), 2u);
}

TEST_F(RowTapTest, GroupCallRecordJoinsOnlyInAGroup) {
    Message record = msg("g", "peer", 110);
    record.customElem = chatcore::CustomElem{};
    record.customElem->data =
        R"({"t":"sarn_gcallrec","kind":"start","media":"audio","name":"Ann"})";
    host->messages = {record};
    EXPECT_FALSE(bubbleNamed(0, "groupCallRecordBubble")->hasTap());
    // A group chat is a host with a group and no user, so both are changed together; the same
    // record then takes a tap and asks the host to join once.
    host->group = QStringLiteral("g1");
    host->user.reset();
    QTest::mouseClick(bubbleNamed(0, "groupCallRecordBubble"), Qt::LeftButton);
    EXPECT_EQ(host->joins, 1);
}

TEST_F(RowTapTest, TheQuotedBoxJumpsToTheQuotedMessage) {
    Message quoted = msg("orig", "peer", 101);
    quoted.senderNickname = "Ann";
    Message quote = msg("q", "me", 114);
    quote.quoteElem = chatcore::QuoteElem{};
    quote.quoteElem->text = "yes";
    quote.quoteElem->quoteMessage = quoted;
    Message bare = msg("q2", "me", 114);
    host->messages = {quote, bare};
    auto *box = bubbleNamed(0, "quotedMessage");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->findChild<QLabel *>()->text().startsWith(QStringLiteral("Ann: ")));
    QTest::mouseClick(box, Qt::LeftButton);
    // The jump goes to the id of the quoted message, not to "q", the message that holds the box.
    EXPECT_EQ(host->gotos, std::vector<std::string>{"orig"});
    // A quote without its quoted message has no box.
    EXPECT_EQ(bubbleNamed(1, "quotedMessage"), nullptr);
}

TEST_F(RowTapTest, VoiceBubbleFollowsThePlayer) {
    Message voice = msg("v", "peer", 103);
    voice.soundElem = chatcore::SoundElem{};
    voice.soundElem->duration = 5;
    host->messages = {voice};
    auto *bubble = row(0)->findChild<sarn::VoiceBubble *>();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->secondsLabel()->text(), QStringLiteral("5″"));
    EXPECT_FALSE(bubble->playing());
    // The player publishes the id of the message being played. The bubble compares it with its
    // own, so it goes on for "v" and off again as soon as another id takes over, without being
    // rebuilt.
    sarn::VoicePlayer::I().playing.setValue(QStringLiteral("v"));
    EXPECT_TRUE(bubble->playing());
    sarn::VoicePlayer::I().playing.setValue(QStringLiteral("other"));
    EXPECT_FALSE(bubble->playing());
    // The player is a singleton; an id left here would still count as playing in the next test.
    sarn::VoicePlayer::I().playing.setValue(std::optional<QString>());
}

TEST_F(RowTapTest, ViewerSaveShowsTheResultAndATapCloses) {
    Message m = msg("p", "peer", 102);
    auto *viewer = new sarn::ImageViewer(QString(), m, QString(), QString());
    // The push is started without waiting for it, and the flush lets the viewer open before its
    // state is read.
    kit::launch(nav->push(viewer));
    testing_support::FakeClock::flush();
    EXPECT_EQ(viewer->state(), sarn::ImageViewer::State::failed);
    EXPECT_EQ(viewer->saveButton()->accessibleName(), QStringLiteral("保存到相册"));
    // Saving is run to its end first, so the snack bar with the failure text already exists when
    // it is looked up.
    testing_support::runTask(viewer->save());
    auto *snack = kit::SnackBarHost::of(viewer);
    ASSERT_NE(snack, nullptr);
    ASSERT_NE(snack->current(), nullptr);
    EXPECT_EQ(snack->current()->findChild<QLabel *>("snackBarText")->text(),
              QStringLiteral("保存失败，请稍后再试"));

    // The click comes last because it closes the viewer; afterwards only the navigator is asked,
    // which is back to one route.
    QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(100, 200));
    testing_support::FakeClock::flush();
    EXPECT_EQ(nav->routes().size(), 1u);
}

} // namespace
} // namespace rows_test
