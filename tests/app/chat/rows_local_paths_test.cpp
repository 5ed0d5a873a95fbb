// Local paths carried in messages: used only for the user's own messages, never for network
// shares or devices, and never checked or read on the UI thread.
#include "app/chat/rows/image_viewer.h"
#include "app/chat/rows/media_bubbles.h"
#include "platform/local_files.h"
#include "rows_fixture.h"

#include "testing/run_task.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

namespace rows_test {
namespace {

// Checks which source a picture or video is taken from, depending on who sent it and what its
// local path looks like. Fakes replace the reader and the probe of LocalMedia and note each path
// they are asked for, so an empty list proves that a path was not touched. A read stays suspended
// until the test completes pendingRead, which lets a test look at a bubble before, during and
// after loading. The last test leaves the fakes aside and runs the platform functions on real
// files.
class LocalPathsTest : public RowsFixture {
protected:
    void SetUp() override {
        RowsFixture::SetUp();
        auto &media = sarn::LocalMedia::I();
        media.reader = [this](QString path, QSize) -> kit::Task<QImage> {
            // Noted before the wait, so a test sees the request while the read is still
            // unanswered.
            reads.push_back(path);
            // Reads that are waiting share one completer, so a single complete() answers them
            // together.
            auto wait = pendingRead.future();
            QImage img = co_await std::move(wait);
            co_return img;
        };
        media.probe = [this](QString path) -> kit::Task<bool> {
            probes.push_back(path);
            // Taken at the time of the call, so a test can change the answer between two taps.
            co_return probeAnswer;
        };
    }
    void TearDown() override {
        // A read still waiting ends so its coroutine does not outlive the test.
        pendingRead.complete(QImage());
        RowsFixture::TearDown();
    }

    // Gives the message both a local path and an address, so the bubble has a real choice. An
    // empty url leaves only the path.
    Message picture(const std::string &id, const std::string &sender, const std::string &path,
                    const std::string &url = "https://img.example.test/p.png") {
        Message m = msg(id, sender, 102);
        m.pictureElem = chatcore::PictureElem{};
        m.pictureElem->sourcePath = path;
        m.pictureElem->sourcePicture = chatcore::PictureInfo{};
        m.pictureElem->sourcePicture->url = url;
        m.pictureElem->sourcePicture->width = 400;
        m.pictureElem->sourcePicture->height = 300;
        return m;
    }
    sarn::PictureBubble *pictureOf(int index) {
        return row(index)->findChild<sarn::PictureBubble *>();
    }
    // Has the same 4:3 shape as the 400 × 300 stated in the message, only smaller.
    static QImage red() {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::red);
        return img;
    }

    std::vector<QString> reads, probes;
    kit::Completer<QImage> pendingRead;
    bool probeAnswer = true;
};

TEST_F(LocalPathsTest, AnothersPicturePathIsNeverRead) {
    host->messages = {picture("p", "peer", "/home/me/secret.png")};
    auto *bubble = pictureOf(0);
    ASSERT_NE(bubble, nullptr);
    // The path is an ordinary absolute one, so the sender alone must rule it out.
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(bubble->shows(), sarn::MediaShows::network);
}

TEST_F(LocalPathsTest, NetworkDeviceAndRelativePathsAreNeverRead) {
    // Network shares in both slash styles, a Windows device prefix, a device file, a process file,
    // a name reserved on Windows even with an extension, a relative path and an empty one. The
    // messages are the user's own, so the form of the path decides.
    const char *paths[] = {
        "\\\\server\\share\\a.png", "//host/share/a.png", "\\\\?\\C:\\a.png", "/dev/zero",
        "/proc/self/environ",       "/tmp/nul.png",       "relative/a.png",   ""};
    for (const char *p : paths) {
        // The path is part of the id, so no two rounds use the same message.
        host->messages = {picture(std::string("own_") + p, "me", p)};
        auto *bubble = pictureOf(0);
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->shows(), sarn::MediaShows::network) << p;
    }
    EXPECT_TRUE(reads.empty());
}

TEST_F(LocalPathsTest, OwnPictureIsReadOffTheUiThreadThenShown) {
    host->messages = {picture("p", "me", "/pictures/a.png")};
    auto *bubble = pictureOf(0);
    ASSERT_NE(bubble, nullptr);
    // The row is built before the read answers: a white box with a spinner stands in.
    EXPECT_EQ(reads, std::vector<QString>{"/pictures/a.png"});
    EXPECT_EQ(bubble->shows(), sarn::MediaShows::checking);
    // 400 × 300 at a width of 200 gives 150. The size comes from the message, not from the loaded
    // picture, so the list does not jump when the read ends.
    EXPECT_EQ(bubble->size(), QSize(200, 150)) << "the size is fixed before anything loads";
    pendingRead.complete(red());
    testing_support::FakeClock::flush();
    EXPECT_EQ(bubble->shows(), sarn::MediaShows::local);
    EXPECT_EQ(bubble->size(), QSize(200, 150));

    // Back on screen: the picture comes from the cache, without another read.
    auto *again = pictureOf(0);
    EXPECT_EQ(again->shows(), sarn::MediaShows::local);
    // A second read here would mean that the cache was missed.
    EXPECT_EQ(reads.size(), 1u);
}

TEST_F(LocalPathsTest, AMissingOwnPictureFallsBackToTheNetworkOrThePlaceholder) {
    host->messages = {picture("p", "me", "/pictures/gone.png"),
                      picture("q", "me", "/pictures/gone2.png", "")};
    auto *withUrl = pictureOf(0);
    auto *without = pictureOf(1);
    // A null image stands for a failed read. This one call ends the reads of both rows, which then
    // part ways: one has an address to turn to, the other has nothing left but the placeholder.
    pendingRead.complete(QImage());
    testing_support::FakeClock::flush();
    EXPECT_EQ(withUrl->shows(), sarn::MediaShows::network);
    EXPECT_EQ(without->shows(), sarn::MediaShows::placeholder);
    auto *placeholder = without->findChild<sarn::Placeholder *>();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->text(), QStringLiteral("图片"));
}

TEST_F(LocalPathsTest, ARowThatGoesAwayBeforeTheReadEndsIsLeftAlone) {
    host->messages = {picture("p", "me", "/pictures/a.png")};
    auto *r = row(0);
    // The row object lives on without a message while the read still waits. The late answer must
    // not put a picture back into it.
    r->unbind();
    testing_support::FakeClock::flush();
    pendingRead.complete(red());
    testing_support::FakeClock::flush();
    EXPECT_TRUE(r->findChildren<sarn::PictureBubble *>().isEmpty());
}

TEST_F(LocalPathsTest, TheViewerGetsTheLocalPathOnlyForOwnPictures) {
    host->messages = {picture("mine", "me", "/pictures/a.png"),
                      picture("theirs", "peer", "/pictures/b.png")};
    // Calls tap() directly. For an own picture the viewer is on top at once, without a clock step.
    pictureOf(0)->tap();
    auto *own = qobject_cast<sarn::ImageViewer *>(nav->top());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->sourcePath(), QStringLiteral("/pictures/a.png"));
    nav->pop();
    // Turns off the double-tap wait, so the other person's picture opens at once too.
    host->reactions = false;
    pictureOf(1)->tap();
    auto *theirs = qobject_cast<sarn::ImageViewer *>(nav->top());
    ASSERT_NE(theirs, nullptr);
    // The message does carry a path; it is dropped because the sender is someone else.
    EXPECT_EQ(theirs->sourcePath(), QString());
    // The bubble and the viewer of a read it; nothing reads b.
    EXPECT_EQ(reads, (std::vector<QString>{"/pictures/a.png", "/pictures/a.png"}));

    // Whoever builds a viewer, a network path is dropped.
    sarn::ImageViewer shared(QString(), picture("x", "me", ""), QString(),
                             QStringLiteral("\\\\server\\share\\x.png"));
    EXPECT_EQ(shared.sourcePath(), QString());
}

TEST_F(LocalPathsTest, VideoOpensTheLocalFileOnlyForOwnMessages) {
    // Both videos get the same path and the same address, so any difference in what is opened
    // comes from the sender.
    auto video = [](const std::string &id, const std::string &sender) {
        Message m = msg(id, sender, 104);
        m.videoElem = chatcore::VideoElem{};
        m.videoElem->videoPath = "/videos/v.mp4";
        m.videoElem->videoUrl = "https://video.example.test/v.mp4";
        return m;
    };
    // Without reactions a tap on the peer's video acts at once, and flushing is enough.
    host->reactions = false;
    host->messages = {video("mine", "me"), video("theirs", "peer")};
    row(0)->findChild<sarn::VideoBubble *>()->tap();
    testing_support::FakeClock::flush();
    // The path is probed before the file is handed to the launcher.
    EXPECT_EQ(probes, std::vector<QString>{"/videos/v.mp4"});
    EXPECT_EQ(launcher.targetsOf(testing_support::FakeLauncher::Kind::file),
              std::vector<QString>{"/videos/v.mp4"});

    row(1)->findChild<sarn::VideoBubble *>()->tap();
    testing_support::FakeClock::flush();
    EXPECT_EQ(probes.size(), 1u) << "another's path is not even checked";
    EXPECT_EQ(launcher.targetsOf(testing_support::FakeLauncher::Kind::file).size(), 1u);
    EXPECT_EQ(launcher.targetsOf(testing_support::FakeLauncher::Kind::url),
              std::vector<QString>{"https://video.example.test/v.mp4"});

    // An own video whose file is gone goes to the address.
    probeAnswer = false;
    row(0)->findChild<sarn::VideoBubble *>()->tap();
    testing_support::FakeClock::flush();
    EXPECT_EQ(launcher.targetsOf(testing_support::FakeLauncher::Kind::url).size(), 2u);
}

// The platform reads: off the UI thread, back on it with the answer.
TEST(LocalFiles, ReadAndCheckOnAWorker) {
    // The folder and the pictures in it are removed when this object goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath("p.png");
    QImage big(800, 400, QImage::Format_RGB32);
    big.fill(Qt::blue);
    ASSERT_TRUE(big.save(path));

    EXPECT_TRUE(testing_support::runTask(platform::fileExists(path)));
    EXPECT_FALSE(testing_support::runTask(platform::fileExists(dir.filePath("none.png"))));
    // The path exists but is not a file, and so must not count as one.
    EXPECT_FALSE(testing_support::runTask(platform::fileExists(dir.path()))) << "a folder";

    const QImage covered = testing_support::runTask(platform::readImage(path, QSize(200, 200)));
    // Covering takes the larger of 200 / 800 and 200 / 400, so the scale is one half and 800 × 400
    // becomes 400 × 200. The longer side may exceed the asked size.
    EXPECT_EQ(covered.size(), QSize(400, 200)) << "scaled down to cover 200 × 200";
    const QImage whole = testing_support::runTask(platform::readImage(path));
    // Without a wanted size the picture keeps its full size.
    EXPECT_EQ(whole.size(), QSize(800, 400));
    // A missing file gives a null image rather than an exception, the same answer that the fake
    // reader uses for a failed read.
    EXPECT_TRUE(testing_support::runTask(platform::readImage(dir.filePath("x.png"))).isNull());
}

} // namespace
} // namespace rows_test
