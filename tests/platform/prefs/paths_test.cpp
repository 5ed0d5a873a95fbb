/*
 * Checks the folder getters of platform::Paths against the real file system: each must return an
 * absolute, existing folder of its own under the test home, recreate it after deletion, and throw
 * kit::Exception when it cannot be created.
 */
#include "kit/errors.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct Folder {
    const char *name;
    std::function<QString()> get;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<Folder> &folders() {
    static const std::vector<Folder> all = {
        {"documents", &platform::Paths::documents},
        {"temporary", &platform::Paths::temporary},
        {"application support", &platform::Paths::applicationSupport},
        {"downloads", &platform::Paths::downloads},
    };
    return all;
}

TEST(Paths, EachFolderIsAPrivateExistingFolderCreatedOnDemand) {
    const QString home = QDir::homePath(); // the test main's temporary home
    QStringList seen;
    for (const auto &f : folders()) {
        SCOPED_TRACE(f.name);
        const QString path = f.get();
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(QFileInfo(path).isAbsolute());
        EXPECT_TRUE(QFileInfo(path).isDir());
        EXPECT_TRUE(path.startsWith(home)) << path.toStdString() << " is outside the test home";
        EXPECT_FALSE(seen.contains(path)) << "each folder is its own";
        seen << path;

        // Deleting the folder shows that the getter creates it whenever it is missing, not just on
        // its first call.
        ASSERT_TRUE(QDir(path).removeRecursively());
        ASSERT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(f.get(), path);
        EXPECT_TRUE(QFileInfo(path).isDir()) << "recreated when asked for again";
    }
}

TEST(Paths, AFolderThatCannotBeCreatedFails) {
    const QString path = platform::Paths::downloads();
    ASSERT_TRUE(QDir(path).removeRecursively());
    // A plain file now occupies the path, so no folder can be made there.
    QFile blocker(path);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(platform::Paths::downloads(), kit::Exception);
    // Once the path is free the same call must succeed, so a failure may not be remembered.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(platform::Paths::downloads(), path);
}

} // namespace
