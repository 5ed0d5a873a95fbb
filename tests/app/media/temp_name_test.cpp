/*
 * Checks that the temporary name functions create the file or folder themselves and step past a
 * name that is already taken. FakeClock makes the first candidate name predictable, so a test can
 * occupy that path before it asks for one. Planted and handed-out paths are both noted in `made`,
 * which TearDown empties from the disk.
 */
#include "app/media/temp_name.h"
#include "app/services.h"
#include "platform/paths.h"
#include "testing/fake_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using testing_support::FakeClock;

// The permission bits beyond the owner's; a private file or folder must have none of them.
constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

class TempNameTest : public ::testing::Test {
protected:
    // firstName() holds only while nothing has been handed out, so services left by another test
    // go first.
    void SetUp() override { sarn::Services::I().dropAll(); }
    void TearDown() override {
        for (const QString &p : made)
            QFileInfo(p).isDir() ? QDir(p).removeRecursively() : QFile::remove(p);
        sarn::Services::I().dropAll();
    }
    // The name the next call hands out when nothing was handed out yet.
    QString firstName(const QString &prefix, const QString &suffix) const {
        // Must equal the first name the tested code tries, or the planted file blocks nothing. At
        // 5 ms the number is 5000.
        return platform::Paths::temporary() + "/" + prefix + QString::number(clock.now() * 1000) +
               suffix;
    }
    QString plant(const QString &path) {
        made << path;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("planted");
        return path;
    }

    FakeClock clock;
    QStringList made;
};

TEST_F(TempNameTest, AFileIsCreatedPrivatelyAndANameThatExistsIsNeverTakenOver) {
    const QString planted = plant(firstName("x_", ".png"));
    const QString path = sarn::uniqueTempPath("x_", ".png");
    made << path;
    EXPECT_NE(path, planted);
    EXPECT_TRUE(path.startsWith(platform::Paths::temporary() + "/x_") && path.endsWith(".png"));
    const QFileInfo info(path);
    ASSERT_TRUE(info.isFile()) << "the name is the caller's from the moment it is handed out";
    EXPECT_EQ(info.size(), 0);
    EXPECT_EQ(info.permissions() & kOthers, QFileDevice::Permissions());
    QFile f(planted);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "planted") << "the planted file is left as it was";

    const QString next = sarn::uniqueTempPath("x_", ".png");
    made << next;
    EXPECT_NE(next, path) << "two calls within one millisecond get names of their own";
}

TEST_F(TempNameTest, AFolderIsCreatedPrivatelyBesideAnythingPlantedUnderItsName) {
    // An ordinary file is enough to occupy a folder's name.
    const QString planted = plant(firstName("dl_", ""));
    const QString folder = sarn::uniqueTempFolder("dl_");
    made << folder;
    EXPECT_NE(folder, planted);
    const QFileInfo info(folder);
    ASSERT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() & kOthers, QFileDevice::Permissions());
    EXPECT_TRUE(QDir(folder).isEmpty());
}

} // namespace
