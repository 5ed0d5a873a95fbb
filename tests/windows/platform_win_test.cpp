// The platform layers on Windows: preferences in their INI file, the secure store on the
// Credential Manager, autostart through the Run key and the DLL loader.
#include "kit/errors.h"
#include "platform/autostart.h"
#include "platform/dynamic_library.h"
#include "platform/prefs.h"
#include "platform/secure_store.h"
#include "platform/win32/run_key.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::runTask;

// Checks the platform layers against real Windows storage and the real loader: a settings file in
// a temporary folder, the Credential Manager, the Run key and DLLs on disk. Each test builds its
// own object and drives it through its public calls, with runTask returning the result of the
// asynchronous ones. What outlives the process is kept apart by temporary folders and a random
// service name, or removed again at the end, as with the Run value.
TEST(WindowsPrefs, ValuesKeepTheirKindAndKeysWithSeparatorsStayApart) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prefs/settings.ini"));
    {
        // This instance ends with the block, so the values below are read by a second one that has
        // to find them in the file.
        auto prefs = platform::SettingsPrefs::open(file);
        // "\" is a group separator of QSettings on Windows: each of these is a key of its own.
        runTask(prefs->setString("a\\b", "backslash"));
        runTask(prefs->setString("a/b", "slash"));
        // 5C is the code of the backslash, so this key looks like an escaped form of the first
        // one. The two must not end up as the same entry.
        runTask(prefs->setString("a%5Cb", "escaped"));
        // This is 2^53 + 1, the first whole number a double cannot hold. Stored through a double
        // it would come back as 9007199254740992.
        runTask(prefs->setInt("count", 9'007'199'254'740'993));
        runTask(prefs->setStringList("names", {"\xe4\xb8\xad", "", "C:\\Users\\x"}));
        runTask(prefs->setBool("on", true));
    }
    auto prefs = platform::SettingsPrefs::open(file);
    EXPECT_EQ(prefs->getString("a\\b"), "backslash");
    EXPECT_EQ(prefs->getString("a/b"), "slash");
    EXPECT_EQ(prefs->getString("a%5Cb"), "escaped");
    // "a" is only the part before a separator and was never set, so it must not count as a key.
    EXPECT_FALSE(prefs->containsKey("a"));
    EXPECT_EQ(prefs->getInt("count"), 9'007'199'254'740'993);
    EXPECT_EQ(prefs->getStringList("names"),
              (std::vector<std::string>{"\xe4\xb8\xad", "", "C:\\Users\\x"}));
    EXPECT_EQ(prefs->getBool("on"), true);
    // A value of another kind is an error and is not converted: the stored true does not read as
    // 1.
    EXPECT_THROW(prefs->getInt("on"), kit::FormatError);
}

TEST(WindowsPrefs, AStoreUnderAFileIsReportedNotCreated) {
    QTemporaryDir dir;
    // A plain file takes the place where the settings folder would have to be, so the folder
    // cannot be created and open has to throw.
    QFile blocker(dir.filePath(QStringLiteral("taken")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(platform::SettingsPrefs::open(dir.filePath(QStringLiteral("taken/settings.ini"))),
                 kit::PlatformException);
}

// The Credential Manager of the (wine) profile: a fresh service name for each run.
TEST(WindowsSecureStore, TheCredentialManagerKeepsReplacesAndForgetsValues) {
    platform::KeychainStore store(QStringLiteral("SarnMeTest-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_EQ(runTask(store.read(QStringLiteral("session"))), std::nullopt);
    // Characters outside ASCII and a length of 608 units show that neither the encoding nor the
    // size changes a secret on its way through the store.
    const QString secret = QStringLiteral("t\u00f6ken-\u4e2d-") + QString(600, u'x');
    runTask(store.write(QStringLiteral("session"), secret));
    runTask(store.write(QStringLiteral("device"), QStringLiteral("d1")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("session"))), secret);
    // The new value is much shorter than the old one, so anything left of the old one would show
    // in the comparison.
    runTask(store.write(QStringLiteral("session"), QStringLiteral("second")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("session"))), QStringLiteral("second"));

    runTask(store.remove(QStringLiteral("session")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("session"))), std::nullopt);
    EXPECT_EQ(runTask(store.read(QStringLiteral("device"))), QStringLiteral("d1"));
    // Checks the removal of everything and also leaves no entry of this run in the profile.
    runTask(store.removeAll());
    EXPECT_EQ(runTask(store.read(QStringLiteral("device"))), std::nullopt);
}

TEST(WindowsAutostart, TheRunValueNamesThisProgramQuotedAndGoesAway) {
    platform::SystemAutostart autostart;
    // Starts from a known state, whatever an earlier run left behind. The result of set is the
    // state after the call and not its success, so switching off is expected to return false.
    runTask(autostart.set(false));
    EXPECT_FALSE(runTask(autostart.isEnabled()));

    EXPECT_TRUE(runTask(autostart.set(true)));
    std::wstring data;
    // Reads the registry directly, so the check does not depend on what the autostart object
    // reports about itself.
    ASSERT_TRUE(platform::win32::ReadRunValue(platform::win32::kRunValueName, &data));
    const QString program =
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toLower();
    // Both sides are lowered because Windows paths ignore case. The quotes belong to the stored
    // value and keep a path with spaces together as one program name.
    EXPECT_EQ(QString::fromStdWString(data).toLower(), u'"' + program + u'"');

    EXPECT_FALSE(runTask(autostart.set(false)));
    EXPECT_FALSE(platform::win32::ReadRunValue(platform::win32::kRunValueName, nullptr));
    EXPECT_FALSE(runTask(autostart.set(false))) << "removing a missing value is no failure";
}

TEST(WindowsDynamicLibrary, OpensByAWidePathAndFindsOnlyWhatItExports) {
    const std::string path =
        QDir::toNativeSeparators(QStringLiteral(SARN_PROBE_LIBRARY)).toStdString();
    // Makes sure that the path really has a folder with characters outside ASCII; without it the
    // test would pass and say nothing about wide paths.
    ASSERT_NE(path.find("\xc3\xa9\xe4\xb8\xad"), std::string::npos) << "the folder name is UTF-8";
    const auto library = platform::DynamicLibrary::open(path);
    using Answer = int (*)();
    EXPECT_EQ(reinterpret_cast<Answer>(library.lookup("sarn_probe_answer"))(), 42);
    // A missing export throws instead of returning a null pointer, and a library that cannot be
    // opened gives the same type of error below.
    EXPECT_THROW(library.lookup("sarn_probe_missing"), kit::ArgumentError);

    QTemporaryDir dir;
    EXPECT_THROW(
        platform::DynamicLibrary::open(dir.filePath(QStringLiteral("none.dll")).toStdString()),
        kit::ArgumentError);
    // A file that is no DLL.
    QFile text(dir.filePath(QStringLiteral("text.dll")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library");
    // Closing writes the buffered text out, so the loader meets a file with wrong contents and not
    // an empty one.
    text.close();
    EXPECT_THROW(platform::DynamicLibrary::open(text.fileName().toStdString()), kit::ArgumentError);
}

} // namespace
