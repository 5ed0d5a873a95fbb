/*
 * Exercises the translation layer: filling placeholders, loading the JSON tables, picking the
 * interface language, and storing and announcing a change of it. The fixture swaps in a fake
 * preferences store and a console recorder, and remembers the asset root and default locale so
 * that a test may change them. Most tests build their own L10n, drive its asynchronous calls to
 * the end with runTask, and then compare the text, code or locale it reports. A separate test
 * reads the shipped tables as plain text, because parsing would already have merged repeated keys.
 */
#include "app/l10n/l10n.h"
#include "kit/binding.h"
#include "testing/fake_prefs.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using sarn::L10n;
using sarn::tl;
using testing_support::FakePrefs;
using testing_support::runTask;

namespace {

// Console lines written while a test runs.
QStringList *g_console = nullptr;

// Qt takes a plain function pointer as message handler, so the fixture's list is reached through a
// global. With the pointer null a line is dropped.
void captureConsole(QtMsgType, const QMessageLogContext &, const QString &msg) {
    if (g_console) g_console->append(msg);
}

// A fake preferences store, the system locale and the asset root, all put back afterwards.
class L10nTest : public ::testing::Test {
protected:
    // The list is hooked up before the handler is installed, so that the first message already has
    // somewhere to go. Locale and root are read here, before a test body can change them.
    void SetUp() override {
        prefs.install();
        savedLocale = QLocale();
        savedRoot = kit::Assets::root();
        g_console = &console;
        previousHandler = qInstallMessageHandler(captureConsole);
    }
    // Asset root and default locale belong to the whole process. Left changed, they would leak
    // into later tests, such as the one that loads the shipped tables from the original root.
    void TearDown() override {
        qInstallMessageHandler(previousHandler);
        g_console = nullptr;
        kit::Assets::setRoot(savedRoot);
        QLocale::setDefault(savedLocale);
    }

    // Makes an asset root holding the given i18n files (an absent file stays missing).
    void useTables(const std::vector<std::pair<QString, QByteArray>> &files) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(assets.isValid());
        QDir().mkpath(assets.filePath("assets/i18n"));
        for (const auto &[code, text] : files) {
            QFile f(assets.filePath("assets/i18n/" + code + ".json"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        // The root is the folder above "assets", so a table is looked up at
        // <root>/assets/i18n/<code>.json. Switching comes last, once the files are written and
        // closed.
        kit::Assets::setRoot(assets.path());
    }

    // Counts the notifications of `l` in `notified`.
    void countNotifications(L10n &l) {
        // The lambda captures the fixture, which outlives an L10n local to the test body. Adding
        // it twice to one object would count each change twice.
        l.addListener([this] { ++notified; });
    }

    FakePrefs prefs;
    QTemporaryDir assets;
    QLocale savedLocale;
    QString savedRoot;
    QStringList console;
    QtMessageHandler previousHandler = nullptr;
    int notified = 0;
};

TEST_F(L10nTest, TlFillsPlaceholdersInOnePassOverTheTemplate) {
    // Chinese texts are themselves the keys, so under "zh" the template comes back untranslated
    // and the rows below test the filling alone.
    runTask(L10n::I().setPref("zh"));
    struct Case {
        const char *why;
        const char *text;
        std::vector<kit::Value> args;
        const char *out;
    };
    // Replacing index after index would fail here in either direction. Upwards, "{0}/{1}" with
    // "x{1}" and "y" would give "xy/y"; downwards, "{0}{1}" with "a" and "{0}" would give "aa". A
    // placeholder without an argument stays as written, so "{10}{1}" with two arguments becomes
    // "{10}b".
    const std::vector<Case> cases = {
        {"two arguments", "{0} · {1}", {"张三", "李四"}, "张三 · 李四"},
        {"order follows the indices", "{1}，{0}", {"甲", "乙"}, "乙，甲"},
        {"a placeholder twice", "{0}和{0}", {"猫"}, "猫和猫"},
        // A nickname holding a placeholder must not pull in the next argument (spoofed notices).
        {"an argument holding {1}", "{0}/{1}", {"x{1}", "y"}, "x{1}/y"},
        {"an argument holding a later placeholder",
         "{0}撤回了{1}的消息",
         {"{1}", "李四"},
         "{1}撤回了李四的消息"},
        {"braces that are no placeholder", "{a}{ 0}{-0}{0", {"x"}, "{a}{ 0}{-0}{0"},
        {"a later argument holding {0}", "{0}{1}", {"a", "{0}"}, "a{0}"},
        {"a missing value", "值：{0}", {nullptr}, "值：null"},
        {"numbers and booleans", "{0}+{1}+{2}", {5, 1.5, true}, "5+1.5+true"},
        {"an object in compact form", "{0}", {kit::Value{{"a", 1}}}, "{\"a\":1}"},
        {"no arguments", "共{0}条", {}, "共{0}条"},
        {"fewer arguments than placeholders", "{0} {1}", {"one"}, "one {1}"},
        {"index 1 is not part of {10}", "{10}{1}", {"a", "b"}, "{10}b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(tl(c.text, c.args).toStdString(), c.out);
    }
    EXPECT_EQ(tl("{0}{1}", {"a", 2}), "a2") << "an initializer list of mixed values";
}

TEST_F(L10nTest, InitLoadsGoodTablesAndLeavesBrokenOnesInChinese) {
    // Three different ways to fail: a missing file, valid JSON whose top level is an array, and
    // JSON that breaks off. The good "en" table shows that one failure does not stop the others
    // from loading.
    useTables({
        {"en", R"({"你好":"Hello","共{0}条":"{0} items","数字":5,"真":true})"},
        // th.json is missing
        {"my", R"(["你好","not an object"])"},
        {"nl", R"({"你好": "Hallo",)"},
    });
    L10n l;
    countNotifications(l);
    runTask(l.init());
    EXPECT_EQ(notified, 0) << "init does not notify";

    // One line per failed table, in the order th, my, nl. The ASSERT also guards the indexing of
    // the list below.
    ASSERT_EQ(console.size(), 3) << console.join('\n').toStdString();
    const char *failed[] = {"th", "my", "nl"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(failed[i]);
        const QString prefix = QStringLiteral("i18n %1 load failed: ").arg(failed[i]);
        EXPECT_TRUE(console[i].startsWith(prefix)) << console[i].toStdString();
        EXPECT_GT(console[i].size(), prefix.size()) << "the error follows";
    }

    struct Case {
        const char *code;
        const char *text;
        std::vector<kit::Value> args;
        const char *out;
    };
    // Values that are not strings are shown as text, so 5 gives "5". A text without an entry, or
    // whose table failed to load, falls back to the Chinese key, and its placeholders are still
    // filled.
    const std::vector<Case> cases = {
        {"en", "你好", {}, "Hello"},
        {"en", "共{0}条", {3}, "3 items"},
        {"en", "数字", {}, "5"},
        {"en", "真", {}, "true"},
        {"en", "不在表里", {}, "不在表里"},
        {"th", "你好", {}, "你好"},
        {"my", "你好", {}, "你好"},
        {"nl", "你好", {}, "你好"},
        {"zh", "你好", {}, "你好"},
        {"zh", "共{0}条", {3}, "共3条"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.text);
        runTask(l.setPref(c.code));
        EXPECT_EQ(l.translate(c.text, c.args).toStdString(), c.out);
    }
}

// Without useTables the root stays the original one. A table that fails to load writes a console
// line, so an empty console means that all of them loaded.
TEST_F(L10nTest, TheShippedTablesLoadAsObjects) {
    L10n l;
    runTask(l.init());
    EXPECT_TRUE(console.isEmpty()) << console.join('\n').toStdString();
}

// A key written twice loads as one of its values without a word: merges of the tables have
// done that before, and the two values differed.
TEST(L10nTables, NoKeyIsWrittenTwice) {
    // Captures a quoted key at the start of a line when a colon follows. The \\. branch consumes
    // an escaped quote, so such a quote does not end the key early.
    const QRegularExpression keyLine(QStringLiteral("^\\s*(\"(?:[^\"\\\\]|\\\\.)*\")\\s*:"));
    for (const char *code : {"en", "th", "my", "nl"}) {
        SCOPED_TRACE(code);
        QFile file(
            QStringLiteral(SARN_TESTS_DIR "/../assets/i18n/%1.json").arg(QLatin1String(code)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QSet<QString> seen;
        int keys = 0;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const auto m = keyLine.match(QString::fromUtf8(line));
            if (!m.hasMatch()) continue;
            ++keys;
            EXPECT_FALSE(seen.contains(m.captured(1))) << m.captured(1).toStdString();
            seen.insert(m.captured(1));
        }
        // Guards the check itself: a table squeezed onto one line would yield next to no matches
        // and so pass without comparing anything.
        EXPECT_GT(keys, 100);
    }
}

TEST_F(L10nTest, InitTakesTheStoredPreference) {
    struct Case {
        const char *why;
        std::function<void(FakePrefs &)> arrange;
        const char *before; // the preference set before init
        const char *after;
    };
    // Only a successful read moves the preference: finding nothing resets "th" to "system",
    // whereas a failed read, a number or an absent store leaves "th" or "nl" as it was.
    const std::vector<Case> cases = {
        {"nothing stored", [](FakePrefs &) {}, "th", "system"},
        {"a stored code", [](FakePrefs &p) { p.seed("ui_lang", "my"); }, "system", "my"},
        {"stored system", [](FakePrefs &p) { p.seed("ui_lang", "system"); }, "nl", "system"},
        {"a read that fails", [](FakePrefs &p) { p.failReads = true; }, "th", "th"},
        {"a value of another kind", [](FakePrefs &p) { p.seed("ui_lang", 3); }, "th", "th"},
        {"no store", [](FakePrefs &p) { p.failOpen = true; }, "nl", "nl"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        prefs.values.clear();
        prefs.failReads = prefs.failOpen = false;
        prefs.failWrites = true; // setPref only moves the in-memory preference
        L10n l;
        // If this reached the store, the row with nothing stored would find "th" there and not end
        // at "system".
        runTask(l.setPref(c.before));
        prefs.failWrites = false;
        // The row's contents and failures are applied after the starting preference is set, so
        // that they act on init alone.
        c.arrange(prefs);
        runTask(l.init());
        EXPECT_EQ(l.pref().toStdString(), c.after);
    }
}

TEST_F(L10nTest, SystemCodeIsTheSystemLanguageWhenSupportedElseEnglish) {
    struct Case {
        QLocale locale;
        const char *code;
    };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "en"},
        {QLocale(QLocale::Thai, QLocale::Thailand), "th"},
        {QLocale(QLocale::Burmese, QLocale::Myanmar), "my"},
        {QLocale(QLocale::Dutch, QLocale::Belgium), "nl"},
        {QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan), "zh"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "en"},
    };
    // One object serves all rows without init or setPref, so its language has to be worked out
    // anew after each change of the default locale.
    L10n l;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        EXPECT_EQ(L10n::systemCode().toStdString(), c.code);
        EXPECT_EQ(l.code().toStdString(), c.code) << "\"system\" follows the system";
        EXPECT_EQ(QLocale::languageToCode(l.locale().language()).toStdString(), c.code);
    }
}

TEST_F(L10nTest, AStoredCodeOfNoInterfaceLanguageFollowsTheSystem) {
    // Thai tells the two fallbacks apart: had the unknown "de" led straight to English, the result
    // would be "en".
    QLocale::setDefault(QLocale(QLocale::Thai, QLocale::Thailand));
    prefs.seed("ui_lang", "de");
    L10n l;
    runTask(l.init());
    EXPECT_EQ(l.code(), "th");
}

TEST_F(L10nTest, SetPrefSwitchesAndNotifiesEvenWhenTheStoreFails) {
    useTables({{"en", "{}"}, {"th", "{}"}, {"my", "{}"}, {"nl", R"({"你好":"Hallo"})"}});
    struct Case {
        const char *why;
        bool failOpen;
        bool failWrites;
    };
    const Case cases[] = {
        {"no store", true, false},
        {"a failing write", false, true},
        {"a working store", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        prefs.values.clear();
        prefs.failOpen = c.failOpen;
        prefs.failWrites = c.failWrites;
        // German is not supported, so each round starts in English and the move to "nl" is a real
        // change, whatever the round before left behind.
        QLocale::setDefault(QLocale(QLocale::German));
        L10n l;
        runTask(l.init());
        notified = 0;
        countNotifications(l);
        runTask(l.setPref("nl"));
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(l.code(), "nl");
        EXPECT_EQ(l.translate("你好"), "Hallo");
        EXPECT_EQ(QLocale::languageToCode(l.locale().language()), "nl");
        // The count comes first so that indexing touches only an entry that exists. Only the third
        // row, with neither failure, may have stored the code.
        const bool stored = prefs.values.count("ui_lang") && prefs.values["ui_lang"] == "nl";
        EXPECT_EQ(stored, !c.failOpen && !c.failWrites);
    }
}

TEST_F(L10nTest, SetPrefNotifiesOnlyOnceTheWriteIsDone) {
    L10n l;
    countNotifications(l);
    prefs.holdWrites();
    // The call runs up to the held write before it returns, which is why the new code shows
    // although nothing has driven the task yet.
    auto t = l.setPref("th");
    EXPECT_EQ(l.code(), "th") << "the language changes at once";
    EXPECT_EQ(notified, 0);
    ASSERT_EQ(prefs.heldWrites(), 1u);
    prefs.releaseWrites();
    runTask(std::move(t));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(prefs.values.at("ui_lang"), "th");
}

} // namespace
