// The media send preview: titles and buttons, dropping items, closing, undecodable pictures and
// the video view with its player.
#include "app/tools/image_preview_page.h"
#include "app/tools/preview_picture.h"
#include "app/tools/video_player_view.h"
#include "testing/fake_video_player.h"
#include "tests/app/tools/tools_fixture.h"

#include <QToolButton>

namespace tools_test {
namespace {

using sarn::ImagePreviewPage;
using sarn::PreviewPicture;
using sarn::VideoPlayerView;
using testing_support::FakeVideoPlayer;
using testing_support::FakeVideoPlayers;

// Each test goes through one round trip. open() starts the preview task on top of a plain start
// page, the test works the page's own buttons and keys, and result() finishes the task and returns
// the chosen paths, or nullopt when nothing is to be sent. The task sits in `picked` between the
// two calls, so result() is valid once per open(). Tests of VideoPlayerView alone skip that trip
// and build the view directly.
class PreviewTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        start = show(new QWidget());
    }

    // The flush comes before nav->top() is read, so the page has been pushed by then. A null
    // return has already been recorded as a failure, and callers still ASSERT on it before using
    // the pointer.
    ImagePreviewPage *open(const QStringList &paths) {
        picked.emplace(sarn::screens().mediaPreview(start, paths));
        FakeClock::flush();
        auto *page = qobject_cast<ImagePreviewPage *>(nav->top());
        EXPECT_NE(page, nullptr);
        return page;
    }
    // Moving from an empty optional would be undefined behaviour, so open() has to come first. The
    // reset leaves `picked` empty for the next round.
    std::optional<QStringList> result() {
        auto r = runTask(std::move(*picked));
        picked.reset();
        return r;
    }
    QString title(ImagePreviewPage *p) const {
        return p->findChild<QLabel *>("appBarTitle")->text();
    }
    // isVisibleTo(p) asks whether the button would show if p did, so the answer does not depend on
    // the window being on screen. A missing button counts as not shown.
    bool deleteShown(ImagePreviewPage *p) const {
        auto *b = p->findChild<QToolButton *>("PreviewDelete");
        return b && b->isVisibleTo(p);
    }
    QString sendText(ImagePreviewPage *p) const {
        return p->findChild<QPushButton *>("PreviewSend")->text();
    }

    // gtest constructs the fixture anew for every test, so made() can be compared with an exact
    // count.
    FakeVideoPlayers players;
    QWidget *start = nullptr;
    std::optional<kit::Task<std::optional<QStringList>>> picked;
};

TEST_F(PreviewTest, TitlesAndButtonsFollowTheItems) {
    struct Case {
        QStringList paths;
        int page;
        const char *title;
        bool canDelete;
        const char *send;
    };
    // `page` counts from 0 and the title from 1, so page 1 of three items reads 2/3. The send
    // button counts all the items, whatever page is showing. A lone item has no counter and no
    // delete button, and its title depends on the kind of file, with .MP4 in capitals still a
    // video.
    const Case cases[] = {
        {{"/x/clip.MP4"}, 0, "发送视频", false, "发送"},
        {{"/x/a.png"}, 0, "发送图片", false, "发送"},
        {{"/x/a.png", "/x/b.png", "/x/c.mov"}, 1, "发送 2/3", true, "发送（3）"},
        {{"/x/a.png", "/x/b.png"}, 0, "发送 1/2", true, "发送（2）"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        auto *p = open(c.paths);
        ASSERT_NE(p, nullptr);
        p->showPage(c.page);
        EXPECT_EQ(title(p), c.title);
        EXPECT_EQ(deleteShown(p), c.canDelete);
        if (c.canDelete) {
            EXPECT_EQ(p->findChild<QToolButton *>("PreviewDelete")->toolTip(), "不发这个");
        }
        EXPECT_EQ(sendText(p), c.send);
        // Leaving without pressing a button must also end the task, with no value. It also
        // uncovers the start page for the next case.
        nav->pop();
        EXPECT_FALSE(result().has_value());
    }
}

TEST_F(PreviewTest, DroppingItemsNeverDropsTheLast) {
    const QString a = pictureFile("a.png"), b = pictureFile("b.png");
    const QString c = files.filePath("c.mp4");
    auto *p = open({a, b, c});
    ASSERT_NE(p, nullptr);
    QTest::keyClick(p, Qt::Key_Right);
    QTest::keyClick(p, Qt::Key_Right);
    EXPECT_EQ(title(p), "发送 3/3");
    // Only c.mp4 is a video, so the two pictures have made no player.
    ASSERT_EQ(players.made().size(), 1u);
    // Removing index 2 of three leaves indices 0 and 1, so the index has to move back to 1.
    QTest::mouseClick(p->findChild<QToolButton *>("PreviewDelete"), Qt::LeftButton);
    FakeClock::flush();
    EXPECT_EQ(p->paths(), QStringList({a, b}));
    EXPECT_EQ(p->index(), 1) << "past the end: the new last item";
    EXPECT_EQ(title(p), "发送 2/2");
    EXPECT_EQ(players.alive(), 0) << "the dropped video's player went with its page";

    // Removing the first of two keeps index 0, which now means b. With one item left, the title
    // loses its counter and the delete button goes.
    p->showPage(0);
    QTest::mouseClick(p->findChild<QToolButton *>("PreviewDelete"), Qt::LeftButton);
    EXPECT_EQ(p->paths(), QStringList({b}));
    EXPECT_EQ(p->index(), 0);
    EXPECT_EQ(title(p), "发送图片");
    EXPECT_FALSE(deleteShown(p));
    EXPECT_EQ(sendText(p), "发送");
    // The button is hidden by now, so the slot is called directly to show that it refuses by
    // itself and does not rely on the button being out of reach.
    p->_remove();
    EXPECT_EQ(p->paths(), QStringList({b})) << "the last item stays";

    QTest::mouseClick(p->findChild<QPushButton *>("PreviewSend"), Qt::LeftButton);
    EXPECT_EQ(result(), std::optional<QStringList>(QStringList({b})));
}

TEST_F(PreviewTest, SendKeepsTheOrderGiven) {
    const QStringList paths = {pictureFile("1.png"), pictureFile("2.png"), pictureFile("3.png")};
    auto *p = open(paths);
    ASSERT_NE(p, nullptr);
    // Sending from the last page must neither move that item to the front nor send it alone.
    p->showPage(2);
    QTest::mouseClick(p->findChild<QPushButton *>("PreviewSend"), Qt::LeftButton);
    EXPECT_EQ(result(), std::optional<QStringList>(paths));
}

TEST_F(PreviewTest, CancelAndBackSendNothing) {
    for (const char *how : {"cancel", "back", "escape"}) {
        SCOPED_TRACE(how);
        auto *p = open({pictureFile("a.png"), pictureFile("b.png")});
        ASSERT_NE(p, nullptr);
        const std::string w = how;
        if (w == "cancel")
            QTest::mouseClick(p->findChild<QPushButton *>("PreviewCancel"), Qt::LeftButton);
        else if (w == "back")
            QTest::mouseClick(p->findChild<QToolButton *>("appBarBack"), Qt::LeftButton);
        else
            QTest::keyClick(p, Qt::Key_Escape);
        // Cancelling gives nullopt, which callers can tell apart from a list.
        EXPECT_FALSE(result().has_value());
        EXPECT_EQ(nav->top(), start);
    }
}

TEST_F(PreviewTest, AnUndecodablePictureShowsItsFileName) {
    const QString good = pictureFile("good.png", {400, 300});
    const QString bad = junkFile("broken.png");
    auto *p = open({good, bad});
    ASSERT_NE(p, nullptr);
    // pageAt() reaches both views while page 0 is showing, so the broken picture is checked before
    // anyone turns to it.
    auto *goodView = qobject_cast<PreviewPicture *>(p->pageAt(0));
    auto *badView = qobject_cast<PreviewPicture *>(p->pageAt(1));
    ASSERT_TRUE(goodView && badView);
    // The outcome of decoding is waited for, not read at once. The two views settle separately, so
    // the condition needs both.
    ASSERT_TRUE(waitFor([&] {
        return goodView->shows() == PreviewPicture::Shows::picture &&
               badView->shows() == PreviewPicture::Shows::name;
    }));
    EXPECT_EQ(badView->nameLabel()->text(), "broken.png");
    EXPECT_FALSE(goodView->nameLabel()->isVisibleTo(goodView));
    shot("preview_pictures");
    p->showPage(1);
    // Measured against p and not badView, so nothing between the label and the preview page may be
    // hidden either.
    EXPECT_TRUE(badView->nameLabel()->isVisibleTo(p));
    shot("preview_undecodable");
    QTest::mouseClick(p->findChild<QPushButton *>("PreviewSend"), Qt::LeftButton);
    EXPECT_EQ(result(), std::optional<QStringList>(QStringList({good, bad})))
        << "it can still be sent";
}

// Needs no fixture, as fileNameOf() is static and works on the text alone. A backslash separates
// too, and a path ending in a separator gives an empty name.
TEST(PreviewFileName, IsTheTextAfterTheLastSlash) {
    const std::pair<const char *, const char *> cases[] = {
        {"/home/ann/Pictures/cat.png", "cat.png"},
        {"C:\\Users\\ann\\dog.jpg", "dog.jpg"},
        {"plain.gif", "plain.gif"},
        {"/trailing/", ""},
    };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(PreviewPicture::fileNameOf(path), name) << path;
}

TEST_F(PreviewTest, PictureZoomStaysWithinItsLimits) {
    auto *p = open({pictureFile("z.png", {300, 200})});
    ASSERT_NE(p, nullptr);
    auto *view = qobject_cast<PreviewPicture *>(p->pageAt(0));
    // Wheel events are sent only once the picture is showing, as there is nothing to zoom before
    // that.
    ASSERT_TRUE(waitFor([view] { return view->shows() == PreviewPicture::Shows::picture; }));
    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    auto wheel = [&](int notches) {
        // Qt reports 120 units of angle for one notch of an ordinary wheel; positive values turn
        // away from the user and zoom in here.
        QWheelEvent e(centre, view->mapToGlobal(centre), {}, {0, 120 * notches}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
    };
    wheel(1);
    EXPECT_GT(view->zoom(), 1.0);
    // Far more notches than needed, so the zoom must stop exactly at the limit. The 80 back down
    // outnumber the 41 up and must stop at 1.0, never smaller than the fitted picture.
    wheel(40);
    EXPECT_DOUBLE_EQ(view->zoom(), PreviewPicture::kMaxZoom);
    wheel(-80);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
}

TEST_F(PreviewTest, AVideoThatCannotBePreparedSaysSo) {
    auto *p = open({files.filePath("clip.mp4")});
    ASSERT_NE(p, nullptr);
    auto *view = qobject_cast<VideoPlayerView *>(p->pageAt(0));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(players.made().size(), 1u);
    FakeVideoPlayer *player = players.made()[0];
    EXPECT_EQ(player->path(), files.filePath("clip.mp4"));
    // Opening the page is enough to start preparing, and it happens once.
    EXPECT_EQ(player->prepareCalls(), 1);
    EXPECT_TRUE(view->findChild<QWidget *>("VideoPreparing")->isVisibleTo(view));
    EXPECT_FALSE(view->findChild<QLabel *>("VideoFailed")->isVisibleTo(view));

    // The fake reports failure only when told to, which leaves time to check the preparing state
    // first. Afterwards the message replaces the preparing widget.
    player->fail();
    FakeClock::flush();
    EXPECT_TRUE(view->failed());
    EXPECT_FALSE(view->findChild<QWidget *>("VideoPreparing")->isVisibleTo(view));
    auto *failure = view->findChild<QLabel *>("VideoFailed");
    EXPECT_TRUE(failure->isVisibleTo(view));
    EXPECT_EQ(failure->text(), "视频无法播放");
    shot("preview_broken_video");

    QTest::mouseClick(p->findChild<QPushButton *>("PreviewSend"), Qt::LeftButton);
    EXPECT_EQ(result(), std::optional<QStringList>(QStringList({files.filePath("clip.mp4")})))
        << "a broken video is still sent";
    // The flush precedes the count so that queued clean-up has run by the time alive() is read.
    FakeClock::flush();
    EXPECT_EQ(players.alive(), 0) << "the page took its player with it";
}

TEST_F(PreviewTest, AReadyVideoPlaysAndPauses) {
    QImage frame(160, 90, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    VideoPlayerView view(std::make_unique<FakeVideoPlayer>("/v/a.mp4"));
    // The view owns the player, and controller() is only a borrowed pointer. The cast is sound
    // because the line above passed in a FakeVideoPlayer.
    auto *player = static_cast<FakeVideoPlayer *>(view.controller());
    auto *toggle = view.findChild<QToolButton *>("VideoToggle");
    EXPECT_FALSE(toggle->isVisibleTo(&view));
    // The toggle stays hidden until the player is ready, so there is nothing to press before this.
    player->succeed(frame);
    FakeClock::flush();
    EXPECT_TRUE(view.ready());
    EXPECT_FALSE(view.failed());
    ASSERT_TRUE(toggle->isVisibleTo(&view));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(player->playing());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(player->playing());
}

TEST_F(PreviewTest, AViewGoneBeforeItsPlayerIsReadyIsLeftAlone) {
    // QPointer turns null when its object is destroyed, so it can be examined after the view has
    // gone, where a raw pointer would dangle.
    QPointer<FakeVideoPlayer> player;
    {
        VideoPlayerView view(std::make_unique<FakeVideoPlayer>("/v/a.mp4"));
        player = static_cast<FakeVideoPlayer *>(view.controller());
    }
    EXPECT_TRUE(player.isNull()) << "disposed with its view";
    // Gives anything still queued for the dead view a chance to run. There is no value to check:
    // the test passes if nothing touches the view.
    FakeClock::flush();
}

} // namespace
} // namespace tools_test
