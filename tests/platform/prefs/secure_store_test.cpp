/*
 * Tests where the session's values are kept. FallbackStore uses the keyring while that answers and
 * turns to a FileStore when the keyring service is unavailable, whereas a keyring that is there
 * but fails to write passes its failure on to the caller. The tests set flags on the fake keyring,
 * run each task to its end, and then look at the fake's values, the file on disk and the log
 * lines.
 */
#include "platform/secure_store.h"
#include "testing/fake_secure_store.h"
#include "testing/run_task.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using platform::FallbackStore;
using platform::FileStore;
using platform::SecureStoreException;
using testing_support::FakeSecureStore;
using testing_support::runTask;

namespace {

// The file's permission bits as the system holds them.
unsigned modeOf(const QString &path) {
    struct stat st {};
    // A missing file gives 0, which cannot be taken for the 0600 the tests expect.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A fallback store over a fake keyring and a file in a private folder, with its log lines.
struct Fixture {
    QTemporaryDir dir;
    FakeSecureStore keyring;
    // The `profile` folder is not created here, so the first write to the file has to make it.
    FileStore file{dir.filePath("profile/session.json")};
    std::vector<QString> log;
    // Stays the last member: it is built from `keyring` and `file`, and its logger appends to
    // `log`, so all three must exist before it and outlive it. The logger captures `this`, so a
    // Fixture must not be copied or moved.
    FallbackStore store{keyring, file, [this](const QString &line) { log.push_back(line); }};

    bool fileExists() const { return QFile::exists(file.path()); }
};

// Turns the outcome of a task into a text to compare: the type name of a SecureStoreException, or
// "none" on success. Other exceptions pass through and fail the test.
std::string failureKind(kit::Task<> task) {
    try {
        runTask(std::move(task));
    } catch (const SecureStoreException &e) {
        return e.typeName();
    }
    return "none";
}

} // namespace

TEST(FallbackStoreTest, AKeyringThatAnswersKeepsTheSessionAndNoFileIsWritten) {
    Fixture f;
    runTask(f.store.write("imToken", "t1"));
    runTask(f.store.write("userID", "u1"));
    EXPECT_EQ(runTask(f.store.read("imToken")), std::optional<QString>("t1"));
    EXPECT_EQ(f.keyring.values.at("userID"), "u1");
    EXPECT_FALSE(f.fileExists());
    EXPECT_FALSE(f.store.usingFile());
    EXPECT_TRUE(f.log.empty());
    runTask(f.store.removeAll());
    EXPECT_TRUE(f.keyring.values.empty());
}

TEST(FallbackStoreTest, WithoutAKeyringServiceTheSessionGoesToAFileOnlyItsOwnerMayRead) {
    Fixture f;
    f.keyring.unavailable = true;
    // A read is enough to meet the missing service, so the single log line counted below has to
    // cover this call and the four after it.
    EXPECT_EQ(runTask(f.store.read("userID")), std::nullopt) << "nothing stored yet";
    runTask(f.store.write("imToken", "t1"));
    runTask(f.store.write("userID", "u1"));
    EXPECT_EQ(runTask(f.store.read("imToken")), std::optional<QString>("t1"));
    EXPECT_EQ(runTask(f.store.read("userID")), std::optional<QString>("u1"));
    ASSERT_TRUE(f.fileExists());
    EXPECT_EQ(modeOf(f.file.path()), 0600u);
    ASSERT_EQ(f.log.size(), 1u) << "one line, on the first fall-back only";
    EXPECT_TRUE(f.log[0].contains(f.file.path()));
    EXPECT_FALSE(f.log[0].contains("t1")) << "the log never shows the token";
    EXPECT_TRUE(f.keyring.values.empty());

    // A later start of the program reads what the earlier one stored.
    FakeSecureStore keyring2;
    // The flag belongs to each fake, so the second keyring must be made unavailable as well, or
    // the new store would ask it and find nothing.
    keyring2.unavailable = true;
    FileStore file2(f.file.path());
    // This store falls back too, so an empty log function has to be accepted.
    FallbackStore again(keyring2, file2, {});
    EXPECT_EQ(runTask(again.read("imToken")), std::optional<QString>("t1"));

    runTask(f.store.remove("imToken"));
    EXPECT_EQ(runTask(f.store.read("imToken")), std::nullopt);
    EXPECT_EQ(runTask(f.store.read("userID")), std::optional<QString>("u1"));
    // Removing one key above kept the other and the file; removeAll must delete the file itself,
    // not leave an empty one.
    runTask(f.store.removeAll());
    EXPECT_FALSE(f.fileExists());
}

TEST(FallbackStoreTest, OtherKeyringFailuresReachTheCallerAndWriteNoFile) {
    Fixture f;
    f.keyring.failWrites = true;
    EXPECT_NE(failureKind(f.store.write("imToken", "t1")), "none");
    EXPECT_FALSE(f.fileExists()) << "a failing keyring is no reason to store in the clear";
    EXPECT_FALSE(f.store.usingFile());
    EXPECT_TRUE(f.log.empty());
}

TEST(FileStoreTest, ReplacesTheFileWholeAndTightensItsMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath("session.json");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("not json at all");
        // Opens the file to group and others on purpose, so that the 0600 below can only come from
        // the store's write and not from a strict umask.
        old.setPermissions(old.permissions() | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    }
    FileStore store(path);
    EXPECT_EQ(runTask(store.read("userID")), std::nullopt) << "an unreadable file holds nothing";
    runTask(store.write("userID", "u2"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_FALSE(QFile::exists(path + ".new")) << "no temporary file is left behind";
    EXPECT_EQ(runTask(store.read("userID")), std::optional<QString>("u2"));
}
