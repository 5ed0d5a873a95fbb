/*
 * Tests the key-value store behind Prefs in two forms: SettingsPrefs, which keeps an ini file, and
 * FakePrefs, which stands in for it elsewhere. Setters return tasks that runTask drives to their
 * end and whose failures it rethrows, while getters answer directly. Most file tests write through
 * one store and then open a second over the same path to see what reached the disk. The table of
 * values passes through writeEntry and readLike, which choose setter and getter by the kind of the
 * value. The Prefs::instance tests share one process-wide store, so the one that writes removes
 * its key again.
 */
#include "kit/errors.h"
#include "platform/paths.h"
#include "platform/prefs.h"
#include "testing/fake_prefs.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using platform::Prefs;
using platform::SettingsPrefs;
using testing_support::FakePrefs;
using testing_support::runTask;

namespace {

// One value of each kind, written with its own setter and read back with its own getter.
struct Entry {
    // Also serves as the trace label of a failing case, so it reads as a description; its blanks
    // pass through the store's key handling as well.
    const char *key;
    kit::Value value; // a string, integer, boolean, double or array of strings
};

// Picks the setter by the kind the value has, not by how it looks: 3.0 is a float and goes to
// setDouble, the text "42" to setString. Key and value are taken by copy so that they live in the
// coroutine frame until the task ends; `p` is a bare pointer, so the store must outlive the task.
kit::Task<> writeEntry(Prefs *p, std::string key, kit::Value v) {
    if (v.is_string()) {
        kit::Task<> t = p->setString(key, v.get<std::string>());
        co_await std::move(t);
    } else if (v.is_boolean()) {
        kit::Task<> t = p->setBool(key, v.get<bool>());
        co_await std::move(t);
    } else if (v.is_number_integer()) {
        kit::Task<> t = p->setInt(key, v.get<std::int64_t>());
        co_await std::move(t);
    } else if (v.is_number_float()) {
        kit::Task<> t = p->setDouble(key, v.get<double>());
        co_await std::move(t);
    } else {
        // Whatever is none of the four kinds above ends here, so a new table entry must be one of
        // them or an array of strings.
        kit::Task<> t = p->setStringList(key, v.get<std::vector<std::string>>());
        co_await std::move(t);
    }
}

// Reads `key` with the getter of the kind of `like`; none when absent.
std::optional<kit::Value> readLike(Prefs &p, const std::string &key, const kit::Value &like) {
    if (like.is_string()) {
        auto v = p.getString(key);
        return v ? std::optional<kit::Value>(*v) : std::nullopt;
    }
    if (like.is_boolean()) {
        auto v = p.getBool(key);
        // The test is on the optional, not on the boolean in it: a stored false is present and
        // comes back as false, not as none.
        return v ? std::optional<kit::Value>(*v) : std::nullopt;
    }
    if (like.is_number_integer()) {
        auto v = p.getInt(key);
        return v ? std::optional<kit::Value>(*v) : std::nullopt;
    }
    if (like.is_number_float()) {
        auto v = p.getDouble(key);
        return v ? std::optional<kit::Value>(*v) : std::nullopt;
    }
    auto v = p.getStringList(key);
    return v ? std::optional<kit::Value>(*v) : std::nullopt;
}

// Values that an ini file or a loose parser could change on the way: separators, quotes, line
// ends, outer blanks, and texts that look like another kind. The largest integer,
// 9223372036854775807, has more digits than a double can hold, so it would come back altered if
// integers passed through one. Each call builds the same list in the same order, so the writing
// and the reading loop see equal entries.
std::vector<Entry> everyKind() {
    return {
        {"text", "plain"},
        {"empty text", ""},
        {"text with separators", "a, b; c=d [x] \"q\" 'p' \\ / #h"},
        {"text with line breaks", "line1\nline2\r\n\tend"},
        {"text around blanks", "  padded  "},
        {"text that looks like json", "{\"a\":1}"},
        {"text that looks like a number", "42"},
        {"text that looks like a boolean", "true"},
        {"text that looks like a qvariant", "@Variant(\\0\\0\\0\\x7f)"},
        {"unicode text", "中文 ภาษาไทย မြန်မာ 😀"},
        {"integer", 7},
        {"zero", 0},
        {"negative integer", -3},
        {"largest integer", std::numeric_limits<std::int64_t>::max()},
        {"smallest integer", std::numeric_limits<std::int64_t>::min()},
        {"epoch ms", std::int64_t(1'765'000'000'123)},
        {"true", true},
        {"false", false},
        {"double", 0.25},
        {"whole double", 3.0},
        {"negative double", -1.5e300},
        {"list", kit::Value::array({"a", "b"})},
        {"empty list", kit::Value::array()},
        {"list of awkward texts", kit::Value::array({"a, b", "", "\"q\"", "中"})},
    };
}

// Gives each test a temporary folder of its own, deleted with the fixture. The store's path lies
// one level deeper, in `sub`, which is not created here: opening has to make it, and a test can
// put something else in its place first.
class SettingsPrefsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The path is the same at every call, so calling open() twice gives two stores over one file.
    QString file() const { return dir.filePath("sub/preferences.ini"); }
    std::unique_ptr<SettingsPrefs> open() { return SettingsPrefs::open(file()); }
};

TEST_F(SettingsPrefsTest, EveryKindComesBackWithItsKindInANewInstance) {
    ASSERT_TRUE(dir.isValid());
    {
        // This store is destroyed at the end of the block, before the next one opens, so the
        // second has to load the values from the file.
        auto p = open();
        for (const auto &e : everyKind())
            runTask(writeEntry(p.get(), e.key, e.value));
    }
    auto again = open();
    for (const auto &e : everyKind()) {
        SCOPED_TRACE(e.key);
        // The getter throws when the stored kind differs, so 3.0 saved as a plain 3 would already
        // fail here, because getDouble refuses an integer.
        auto got = readLike(*again, e.key, e.value);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, e.value);
        EXPECT_EQ(got->type(), e.value.type()) << "the kind must survive the file";
    }
}

// Each key stores its own index, so two keys folded into one show up as a wrong number: if "a//b"
// became "a/b", key 0 would read back 1. QSettings by itself drops leading, trailing and doubled
// slashes, which would merge the first few keys, and "a%2Fb" checks that a key which looks like an
// escaped "a/b" stays apart from it.
TEST_F(SettingsPrefsTest, KeysWithSeparatorsStayDistinct) {
    const std::vector<std::string> keys = {"a/b",        "a//b",     "/a/b",
                                           "a/b/",       "a\\b",     "a%2Fb",
                                           "100%",       "d.notify", "rxseen.u1.si_1_2",
                                           "ui_lang",    "General",  "键",
                                           "with blank", "A/B"};
    {
        auto p = open();
        for (std::size_t i = 0; i < keys.size(); ++i)
            runTask(p->setInt(keys[i], std::int64_t(i)));
    }
    auto again = open();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(again->getInt(keys[i]), std::optional<std::int64_t>(std::int64_t(i)));
    }
}

TEST_F(SettingsPrefsTest, OverwriteAndRemoveLastAcrossInstances) {
    {
        auto p = open();
        runTask(p->setString("k", "one"));
        EXPECT_EQ(p->getString("k"), std::optional<std::string>("one")) << "seen at once";
        runTask(p->setInt("k", 2)); // a key may change its kind
        EXPECT_EQ(p->getInt("k"), std::optional<std::int64_t>(2));
        runTask(p->setBool("gone", true));
        EXPECT_TRUE(p->containsKey("gone"));
        runTask(p->remove("gone"));
        // Removing a key that was never stored must end normally, since runTask would rethrow a
        // failure.
        runTask(p->remove("never-there"));
        EXPECT_FALSE(p->containsKey("gone"));
    }
    auto again = open();
    EXPECT_EQ(again->getInt("k"), std::optional<std::int64_t>(2));
    EXPECT_TRUE(again->containsKey("k"));
    EXPECT_FALSE(again->containsKey("gone"));
    EXPECT_EQ(again->getBool("gone"), std::nullopt);
}

// The first store stays open while the file is read, so the write must be finished by the end of
// its task and may not wait for the destructor.
TEST_F(SettingsPrefsTest, AWriteIsOnDiskWhenItsTaskEnds) {
    auto p = open();
    runTask(p->setString("ui_lang", "nl"));
    // A second store over the same file, bypassing any cache of the first.
    QSettings raw(file(), QSettings::IniFormat);
    // Strings lie in the file with their JSON quotes, which is what tells the text "5" from the
    // integer 5 on reading.
    EXPECT_EQ(raw.value("ui_lang").toString(), QStringLiteral("\"nl\""));
}

TEST_F(SettingsPrefsTest, ReadingWithTheWrongGetterFails) {
    auto p = open();
    runTask(p->setString("s", "5"));
    runTask(p->setInt("i", 5));
    runTask(p->setBool("b", true));
    runTask(p->setDouble("d", 5.0));
    runTask(p->setStringList("l", {"5"}));
    struct Case {
        const char *key;
        std::function<void()> read;
    };
    // Nothing is converted between kinds, not even between numbers: the integer 5 is refused by
    // getDouble and the double 5.0 by getInt. The readers drop their result because only the
    // exception counts, and they borrow `p`, so they must run before it goes.
    const std::vector<Case> cases = {
        {"s", [&] { p->getInt("s"); }},           {"s", [&] { p->getStringList("s"); }},
        {"i", [&] { p->getString("i"); }},        {"i", [&] { p->getDouble("i"); }},
        {"i", [&] { p->getBool("i"); }},          {"b", [&] { p->getInt("b"); }},
        {"d", [&] { p->getInt("d"); }},           {"l", [&] { p->getString("l"); }},
        {"empty key", [&] { p->getString(""); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_THROW(c.read(), kit::Exception);
    }
    // The loop accepts any kit::Exception; these two lines pin the exact types. A kind that does
    // not match is a FormatError, an empty key an ArgumentError, and an absent key no error at all
    // but none.
    EXPECT_THROW(p->getInt("s"), kit::FormatError);
    EXPECT_THROW(p->getString(""), kit::ArgumentError);
    EXPECT_EQ(p->getString("absent"), std::nullopt);
    EXPECT_EQ(p->getStringList("absent"), std::nullopt);
}

TEST_F(SettingsPrefsTest, AHandEditedValueIsAReadFailureNotAGuess) {
    // QFile creates the file but no folders, so `sub` has to exist before the open below.
    QDir().mkpath(dir.filePath("sub"));
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // `plain` is not JSON, and QSettings splits `a, b` into a list at the comma. For `ok` the ini
    // layer removes the outer quotes and the backslashes, leaving "x" in quotes, which then parses
    // to the text x.
    f.write("[General]\nplain=hello world\nlist=a, b\nok=\"\\\"x\\\"\"\n");
    f.close();
    auto p = open();
    EXPECT_THROW(p->getString("plain"), kit::FormatError);
    EXPECT_THROW(p->getString("list"), kit::FormatError);
    EXPECT_EQ(p->getString("ok"), std::optional<std::string>("x"));
}

// The failure must come from open() itself, so a caller learns that there is no store before the
// first write.
TEST_F(SettingsPrefsTest, AStoreWhoseFolderCannotExistIsUnavailable) {
    QFile blocker(dir.filePath("sub"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    EXPECT_THROW(open(), kit::PlatformException);
}

TEST_F(SettingsPrefsTest, AFailedWriteIsReportedAndDoesNotPoisonLaterOnes) {
    auto p = open();
    runTask(p->setString("before", "x"));
    // Replaces the folder by a plain file under the open store, so that the next write has nowhere
    // to go.
    ASSERT_TRUE(QDir(dir.filePath("sub")).removeRecursively());
    QFile blocker(dir.filePath("sub"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(runTask(p->setString("during", "y")), kit::PlatformException);

    ASSERT_TRUE(QFile::remove(dir.filePath("sub")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("sub")));
    // The same store must recover once its folder is back, without being opened anew.
    EXPECT_NO_THROW(runTask(p->setString("after", "z")));
    auto again = open();
    EXPECT_EQ(again->getString("after"), std::optional<std::string>("z"));
}

// The permission bits of `path`; -1 when it is missing.
int modeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    // Drops the file type but keeps the set-id and sticky bits, so a stray one would also break a
    // comparison with 0700. The -1 above can never equal a masked mode.
    return int(st.st_mode & 07777);
}

TEST_F(SettingsPrefsTest, TheFileAndItsFolderArePrivateToTheUser) {
    struct Case {
        const char *label;
        std::function<void()> before; // what lies on disk before the store opens
    };
    const QString folder = dir.filePath("sub");
    const Case cases[] = {
        {"nothing yet", [] {}},
        {"a folder and a file the umask left open",
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder));
             // The mode is set explicitly because mkpath is subject to the umask, and a strict one
             // would leave nothing for the store to tighten.
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
             QFile f(file());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.close();
             ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts without the folder. In the first round there is none to remove, so the
        // result is not checked.
        QDir(folder).removeRecursively();
        c.before();
        auto p = open();
        runTask(p->setString("draft", "a draft"));
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(modeOf(file()), 0600);

        // Removed while the store is open: the next write makes it private again.
        ASSERT_TRUE(QFile::remove(file()));
        runTask(p->setString("remark", "a remark"));
        EXPECT_EQ(modeOf(file()), 0600);
        // A second store reads while `p` is still open, so the value must be in the recreated file
        // and not just in the memory of `p`.
        EXPECT_EQ(open()->getString("remark"), std::optional<std::string>("a remark"));
    }
}

// Works on the store's default file rather than on a temporary one, which is why it uses a key of
// its own and removes it at the end.
TEST(PrefsInstance, TheAppStoreLivesInTheApplicationSupportFolder) {
    Prefs *a = runTask(Prefs::instance());
    Prefs *b = runTask(Prefs::instance());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "one store per process";
    EXPECT_EQ(QFileInfo(SettingsPrefs::defaultFile()).absolutePath(),
              QDir(platform::Paths::applicationSupport()).absolutePath());
    runTask(a->setDouble("instance.check", 1.5));
    // A store opened on defaultFile() by path must see the write made through `a`, which ties the
    // shared instance to that file.
    auto fresh = SettingsPrefs::open(SettingsPrefs::defaultFile());
    EXPECT_EQ(fresh->getDouble("instance.check"), std::optional<double>(1.5));
    runTask(a->remove("instance.check"));
}

// The fake takes the place of the store from install() until it is destroyed at the end of the
// block; then the same real object as before is handed out.
TEST(PrefsInstance, AnInstalledFakeIsHandedOutUntilItGoes) {
    Prefs *real = runTask(Prefs::instance());
    {
        FakePrefs fake;
        fake.install();
        EXPECT_EQ(runTask(Prefs::instance()), &fake);
        fake.failOpen = true;
        EXPECT_THROW(runTask(Prefs::instance()), kit::PlatformException);
        fake.failOpen = false;
        EXPECT_EQ(runTask(Prefs::instance()), &fake) << "a failed open is retried";
        // Failed attempts count too: one open that worked, one that failed and the retry make 3.
        EXPECT_EQ(fake.opens, 3);
    }
    EXPECT_EQ(runTask(Prefs::instance()), real);
}

TEST(FakePrefs, FailsReadsAndWritesOnDemandAndRecordsWrites) {
    FakePrefs fake;
    fake.seed("seeded", "v");
    EXPECT_TRUE(fake.writes.empty()) << "seeding is no write";

    fake.failReads = true;
    EXPECT_THROW(fake.getString("seeded"), kit::PlatformException);
    EXPECT_THROW(fake.containsKey("seeded"), kit::PlatformException);
    fake.failReads = false;
    EXPECT_EQ(fake.getString("seeded"), std::optional<std::string>("v"));

    fake.failWrites = true;
    EXPECT_THROW(runTask(fake.setString("seeded", "w")), kit::PlatformException);
    EXPECT_THROW(runTask(fake.remove("seeded")), kit::PlatformException);
    EXPECT_EQ(fake.values.at("seeded"), "v") << "a failed write changes nothing";
    fake.failWrites = false;

    runTask(fake.setStringList("l", {"a"}));
    runTask(fake.remove("seeded"));
    // The two refused calls are recorded along with the two that worked: setString and remove at 0
    // and 1, setStringList and remove at 2 and 3. So entry 0 holds "w" although that value was
    // never applied.
    ASSERT_EQ(fake.writes.size(), 4u);
    EXPECT_EQ(fake.writes[0].first, "seeded");
    EXPECT_EQ(fake.writes[0].second, std::optional<kit::Value>("w"));
    EXPECT_EQ(fake.writes[2].second, std::optional<kit::Value>(kit::Value::array({"a"})));
    EXPECT_EQ(fake.writes[3].second, std::nullopt) << "a removal is recorded as none";
    EXPECT_FALSE(fake.containsKey("seeded"));
    EXPECT_THROW(fake.getString("l"), kit::FormatError) << "kinds are checked as in the real store";
}

TEST(FakePrefs, HeldWritesEndOnlyWhenReleased) {
    FakePrefs fake;
    fake.holdWrites();
    bool done = false;
    // The pointers are passed as parameters and not captured, because parameters are copied into
    // the coroutine frame while captures would die with the temporary lambda at the end of this
    // statement.
    auto t = [](Prefs *p, bool *done) -> kit::Task<> {
        kit::Task<> w = p->setInt("n", 1);
        co_await std::move(w);
        *done = true;
    }(&fake, &done);
    EXPECT_FALSE(done);
    // One write is already waiting although nothing has run the task yet: the coroutine starts
    // when it is called and stops at its first real wait.
    EXPECT_EQ(fake.heldWrites(), 1u);
    EXPECT_FALSE(fake.containsKey("n")) << "not applied while held";
    fake.releaseWrites();
    runTask(std::move(t));
    EXPECT_TRUE(done);
    EXPECT_EQ(fake.getInt("n"), std::optional<std::int64_t>(1));
}

} // namespace
