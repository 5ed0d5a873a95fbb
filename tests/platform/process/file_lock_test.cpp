/*
 * Tests that two FileLock objects over one path exclude each other even within one process, that
 * only the holder can write, and that a missing folder is reported as failed and not as busy.
 */
#include "platform/file_lock.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using platform::FileLock;
using Outcome = platform::FileLock::Outcome;

// A file that cannot be opened looks the same as an empty one, so compare the result with text
// that is not empty.
QByteArray contentOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(FileLock, OneHolderAtATimeAndTheContentIsTheHolders) {
    QTemporaryDir dir;
    const QString path = dir.filePath("instance.lock");
    FileLock first(path);
    FileLock second(path);
    ASSERT_EQ(first.tryLock(), Outcome::held);
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions())
        << "readable by the user alone";
    EXPECT_EQ(second.tryLock(), Outcome::busy);
    EXPECT_FALSE(second.write("intruder"));

    // Written in place, whole: a shorter text leaves nothing of the longer one.
    ASSERT_TRUE(first.write("4321 long-secret"));
    // Without cutting the file, the four new characters would replace just "4321" and leave "99 s
    // long-secret".
    ASSERT_TRUE(first.write("99 s"));
    EXPECT_EQ(contentOf(path), "99 s");
    EXPECT_EQ(second.tryLock(), Outcome::busy) << "writing keeps the lock on the file";

    first.unlock();
    EXPECT_EQ(second.tryLock(), Outcome::held);
    EXPECT_EQ(contentOf(path), "99 s") << "the file outlives its holder";
    EXPECT_EQ(first.tryLock(), Outcome::busy);
}

TEST(FileLock, AFolderThatDoesNotExistFails) {
    QTemporaryDir dir;
    FileLock lock(dir.filePath("missing/instance.lock"));
    EXPECT_EQ(lock.tryLock(), Outcome::failed);
    EXPECT_FALSE(lock.locked());
}

} // namespace
