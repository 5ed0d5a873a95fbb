/*
 * Checks the sticker catalogue, the picture files written from it and the dialog that shows a
 * sticker before it is sent. The catalogue test walks the list from sarn::stickers(); the file
 * tests take its first entry, run stickerFile to its end with runTask and compare the file on disk
 * with the bundled picture. Those tests share a fixture that empties the stickers folder first,
 * which lies below the app's temporary folder, so that folder's place and permissions are checked
 * here too. The preview waits for a user, so its task is left pending while the test clicks, and
 * the answer is read from a shared slot.
 */
#include "app/ui/stickers.h"
#include "kit/binding.h"
#include "kit/errors.h"
#include "kit/ui/dialogs.h"
#include "platform/paths.h"
#include "testing/fake_clock.h"
#include "testing/run_task.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

TEST(Stickers, TheTwentyFourShipWithTheirPictures) {
    const auto &all = sarn::stickers();
    ASSERT_EQ(all.size(), 24u);
    EXPECT_EQ(all.front().id, "01-got-it");
    // The list is not sorted by id: 13 stands third and 11 stands last, so the positions are
    // pinned as well as the content.
    EXPECT_EQ(all[2], (sarn::Sticker{"13-thank-you", "谢谢", "Thank you"}));
    EXPECT_EQ(all.back().id, "11-urgent");
    QSet<QString> ids;
    for (const auto &s : all) {
        SCOPED_TRACE(s.id.toStdString());
        ids.insert(s.id);
        EXPECT_EQ(s.asset(), "assets/stickers/" + s.id + ".png");
        // Bytes that are no picture decode to a null image, which the next check catches.
        const QImage img = QImage::fromData(kit::Assets::load(s.asset()));
        EXPECT_FALSE(img.isNull());
        EXPECT_GE(img.width(), 200) << "decoded at 200 wide in the panel";
    }
    // A repeated id would leave the set smaller than the list; two stickers with one id would also
    // share one picture path.
    EXPECT_EQ(ids.size(), 24);
}

class StickerFileTest : public ::testing::Test {
protected:
    // Runs before each test, after the members below are initialised, so the first call to
    // stickerFile finds no earlier copy.
    void SetUp() override { QDir(folder).removeRecursively(); }
    // Must stay above expected, whose initialiser reads it: members are initialised in the order
    // of their declaration.
    QString folder = QDir(platform::Paths::temporary()).filePath("stickers");
    sarn::Sticker got = sarn::stickers().front();
    QString expected = QDir(folder).filePath("sarn-01-got-it.png");
};

TEST_F(StickerFileTest, ReusesOnlyAnExactCopyAndReplacesAnythingElse) {
    const QByteArray asset = kit::Assets::load(got.asset());
    EXPECT_EQ(runTask(sarn::stickerFile(got)), expected);
    QFile f(expected);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), asset);
    f.close();
    // A rewritten copy would hold the same bytes, so the modification time is what tells a reused
    // file from a new one.
    const QDateTime written = QFileInfo(expected).lastModified();

    // An exact copy stays as it is.
    EXPECT_EQ(runTask(sarn::stickerFile(got)), expected);
    EXPECT_EQ(QFileInfo(expected).lastModified(), written);

    // A file put there by someone else, one left half-written and an empty one would be sent as
    // the user's sticker: each is replaced by the picture.
    const QByteArray others[] = {"planted picture", asset.left(asset.size() / 2), ""};
    for (const QByteArray &other : others) {
        SCOPED_TRACE(other.size());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(other);
        // Closing flushes the buffered bytes, so stickerFile meets the full planted content on
        // disk.
        f.close();
        EXPECT_EQ(runTask(sarn::stickerFile(got)), expected);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), asset);
        f.close();
    }
}

TEST(PrivateTemporaryFolder, IsTheUsersOwnAndClosedToOthers) {
    const QString folder = platform::Paths::temporary();
    // Below the user's own cache folder, not the system's shared one.
    EXPECT_TRUE(
        folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/"));
    // Both paths are cleaned first, so that a trailing slash or a doubled one cannot make equal
    // folders look different.
    EXPECT_NE(QDir::cleanPath(folder), QDir::cleanPath(QDir::tempPath()));
    const QFileInfo info(folder);
    // Masks out the owner's bits: what is left must be empty, so one permission for the group or
    // for others fails the check.
    EXPECT_EQ(info.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                   QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(info.permissions().testFlag(QFileDevice::WriteOwner));
}

TEST_F(StickerFileTest, FailuresReachTheCaller) {
    // The id is well formed but names no bundled picture, so the error comes out of the awaited
    // task as a kit::Exception.
    EXPECT_THROW(runTask(sarn::stickerFile({"99-missing", "x", "x"})), kit::Exception);
    // An id becomes part of a file name and of an asset path. Separators, an empty id and a
    // leading dot are therefore refused with an ArgumentError, a different error from the one for
    // a missing picture.
    for (const char *bad : {"../../escape", "a/b", "", ".hidden"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(runTask(sarn::stickerFile({bad, "x", "x"})), kit::ArgumentError);
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(platform::Paths::temporary()).filePath("escape.png")));
}

// The outer optional says whether the preview has ended, the inner one how: true for send, false
// for cancel, empty for dismissed. Storing an empty answer still fills the outer one. Both
// parameters are taken by value, because the coroutine outlives the call and references could
// dangle while it is suspended.
kit::Task<> recordPreview(kit::Task<std::optional<bool>> t,
                          std::shared_ptr<std::optional<std::optional<bool>>> out) {
    auto v = co_await std::move(t);
    *out = v;
}

TEST(StickerPreview, SendCancelOrDismiss) {
    struct Case {
        const char *what;
        std::function<void(QWidget *)> act;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"send",
         [](QWidget *w) {
             QTest::mouseClick(w->findChild<QPushButton *>("stickerPreviewSend"), Qt::LeftButton);
         },
         true},
        {"cancel",
         [](QWidget *w) {
             QTest::mouseClick(w->findChild<QPushButton *>("stickerPreviewCancel"), Qt::LeftButton);
         },
         false},
        {"dismiss",
         [](QWidget *w) { QTest::keyClick(w->findChild<kit::ModalOverlay *>(), Qt::Key_Escape); },
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.resize(600, 700);
        window.show();
        auto out = std::make_shared<std::optional<std::optional<bool>>>();
        // The returned task is not kept and the dialog is looked up on the next line, so this
        // relies on the coroutine starting at once and going on by itself after the click.
        recordPreview(sarn::showStickerPreview(&window, sarn::stickers()[4]), out);
        auto *picture = window.findChild<QLabel *>("stickerPreviewPicture");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->accessibleName(), "Great to connect");
        EXPECT_LE(picture->pixmap().width(), 300);
        EXPECT_FALSE(picture->pixmap().isNull());
        EXPECT_EQ(window.findChild<QPushButton *>("stickerPreviewSend")->text(), "发送");
        c.act(&window);
        // Checked right after the action, without waiting: the answer has to arrive while the
        // click or key press is handled. In the next line the first star opens the shared pointer
        // and the second the outer optional.
        ASSERT_TRUE(out->has_value());
        EXPECT_EQ(**out, c.expected);
    }
}

} // namespace
