/*
 * Checks that the task returned by VideoPlayer's prepare ends with kit::Exception when the video
 * can never become ready, either because the file is missing or junk, or because the player is
 * destroyed first.
 */
#include "platform/media/video_player.h"

#include "testing/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::VideoPlayer;
using testing_support::runTask;

namespace {

// The QtMultimedia player on files it cannot play: preparing fails rather than waiting forever,
// which would leave the preview's progress indicator turning.
TEST(VideoPlayerReal, PreparingAFileThatIsNoVideoFails) {
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.mp4");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    for (const QString &path : {dir.filePath("missing.mp4"), junk}) {
        SCOPED_TRACE(path.toStdString());
        auto player = VideoPlayer::create(path);
        EXPECT_EQ(player->path(), path);
        EXPECT_THROW(runTask(player->prepare()), kit::Exception);
        // A failed prepare must leave the player idle and without a picture.
        EXPECT_FALSE(player->playing());
        EXPECT_TRUE(player->frame().isNull());
    }
}

TEST(VideoPlayerReal, APlayerDisposedWhilePreparingEndsItsWait) {
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.mov");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'y'));
    }
    auto player = VideoPlayer::create(junk);
    auto preparing = player->prepare();
    // The player goes away before runTask waits on the task, so the task has to outlive it and
    // still finish, here by throwing.
    player.reset();
    EXPECT_THROW(runTask(std::move(preparing)), kit::Exception);
}

} // namespace
