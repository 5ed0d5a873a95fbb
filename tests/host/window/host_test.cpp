/*
 * Exercises the outer edge of the host program: how it takes in command-line arguments, how badge
 * calls reach it over a channel, where it looks for the app library, and how it starts and ends.
 * The argument and channel tests run tables of cases without a window. The last two tests run the
 * whole host in this process on the existing QApplication. There a 1 ms timer inspects the
 * top-level windows, since the test's own code stands still until runHost returns.
 */
#include "host/src/entry_arguments.h"
#include "host/src/host_window.h"
#include "host/src/taskbar_channel.h"
#include "kit/binding.h"
#include "kit/standard_codec.h"
#include "testing/run_task.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// The program name is dropped and the other arguments keep their number and order, so "first" and
// "last" must still stand on either side of an emptied one.
TEST(EntryArguments, InvalidUtf8BecomesEmptyInItsPlace) {
    const struct {
        const char *arg;
        const char *passed;
    } cases[] = {
        {"--selftest-notify=/tmp/r.json", "--selftest-notify=/tmp/r.json"},
        {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"", ""},
        {"\xed\xa0\x80", ""},     // a lone surrogate written as UTF-8
        {"a\xc0\xaf", ""},        // overlong "/"
        {"\xe4\xb8", ""},         // cut short
        {"\xf4\x90\x80\x80", ""}, // above U+10FFFF
        {"\xff", ""},
        {"x\x80y", ""}, // a continuation byte alone
    };
    for (const auto &c : cases) {
        const char *argv[] = {"wirrel", "first", c.arg, "last"};
        // One bad byte empties the whole argument: "x\x80y" becomes "" and not "xy".
        EXPECT_EQ(wirrel::entryArguments(4, argv), (Args{"first", c.passed, "last"})) << c.arg;
    }
    const char *alone[] = {"wirrel"};
    EXPECT_TRUE(wirrel::entryArguments(1, alone).empty());
}

// The app's side of the taskbar channel, as the notification service sends it.
std::optional<kit::Value> callBadge(kit::DefaultBinaryMessenger &messenger, const char *method,
                                    kit::Value arguments) {
    const QByteArray call = kit::StandardMethodCodec::encodeMethodCall({method, arguments});
    const kit::BinaryReply reply = testing_support::runTask(messenger.send("sarn/taskbar", call));
    // No reply at all becomes nullopt, which keeps an unknown method apart from one that answered
    // false.
    if (!reply) return std::nullopt;
    return kit::StandardMethodCodec::decodeEnvelope(*reply);
}

TEST(TaskbarChannel, SetBadgeTakesTheLow32BitsOfAnIntegerCountAndAnswersTheSinksResult) {
    kit::DefaultBinaryMessenger messenger;
    std::vector<std::int32_t> shown;
    bool sinkAnswer = true;
    // The sink reads sinkAnswer by reference, so changing it later changes the answer without
    // installing the channel again.
    wirrel::installTaskbarChannel(messenger, [&](std::int32_t count) {
        shown.push_back(count);
        return sinkAnswer;
    });
    // 4294967301 is 2^32 + 5, so its low half is 5; 2147483648 is 2^31, whose top bit becomes the
    // sign and gives the lowest 32-bit number. A string, a double, a missing key or arguments that
    // are no map count as 0, and the sink is still called.
    const struct {
        kit::Value arguments;
        std::int32_t count;
    } cases[] = {
        {{{"count", 7}}, 7},
        {{{"count", 0}}, 0},
        {{{"count", -3}}, -3},
        {{{"count", 4294967301LL}}, 5},
        {{{"count", 2147483648LL}}, -2147483647 - 1},
        {{{"count", "7"}}, 0},
        {{{"count", 7.0}}, 0},
        {{{"total", 7}}, 0},
        {kit::Value(7), 0},
        {nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        // Emptied for each case, so the comparison below also proves that the sink was called
        // exactly once.
        shown.clear();
        EXPECT_EQ(callBadge(messenger, "setBadge", c.arguments), kit::Value(true));
        EXPECT_EQ(shown, std::vector<std::int32_t>{c.count});
    }
    sinkAnswer = false;
    EXPECT_EQ(callBadge(messenger, "setBadge", {{"count", 3}}), kit::Value(false))
        << "a badge the desktop refused is no success";

    // Method names are matched with their case. The log is emptied first to show that an unknown
    // name never reaches the sink.
    shown.clear();
    for (const char *other : {"SetBadge", "setbadge", "clearBadge"})
        EXPECT_EQ(callBadge(messenger, other, {{"count", 3}}), std::nullopt) << other;
    EXPECT_TRUE(shown.empty());
}

TEST(Host, TheAppLibraryIsLookedUpBesideTheProgramNotInTheCurrentFolder) {
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const kit::Project project = kit::Project::inFolder("data");
    // Set back before the checks, so that a failing one cannot leave later tests in a temporary
    // folder that is about to be deleted.
    QDir::setCurrent(before);
    const QDir data(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    EXPECT_EQ(project.aotLibraryPath, data.filePath("app.so"));
    EXPECT_EQ(project.assetsPath, data.absolutePath());
}

TEST(Host, AnAppLibraryThatCannotStartEndsWithOneAndNoWindow) {
    const kit::Project missing{"/nonexistent", "/nonexistent/icudtl.dat", "/nonexistent/app.so"};
    bool shown = false;
    QTimer watch;
    // A window shown only briefly would be gone once runHost returns, so the timer looks while the
    // loop runs and remembers a sighting.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            shown = shown || w->isVisible();
    });
    watch.start(1);
    const int code = wirrel::runHost(*qApp, {}, missing);
    // One more turn of the loop lets the timer catch a window that outlived the call.
    QCoreApplication::processEvents();
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(shown);
}

TEST(Host, TheWindowComesUpWithTheAppsFirstFrameAndTheArgumentsReachTheApp) {
    const QDir data(kit::Assets::root());
    const kit::Project project{data.absolutePath(), data.filePath("icudtl.dat"), SARN_TEST_APP};
    QString title;
    QSize size;
    QStringList args;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || !w->isWindow()) continue;
            title = w->windowTitle();
            size = w->size();
            if (auto *app = w->findChild<QWidget *>("App"))
                args = app->property("args").toStringList();
            // Ends the loop that runHost is blocked in; this 0 is the code expected from it below.
            QCoreApplication::exit(0);
        }
    });
    watch.start(1);
    // Ends the wait if no window comes. 7 differs from both the 0 above and the 1 of a failed
    // start.
    QTimer::singleShot(20'000, [] { QCoreApplication::exit(7); });
    // The empty argument in the middle shows that a blank one keeps its place all the way to the
    // app.
    const int code = wirrel::runHost(*qApp, {"--one", "", "three"}, project);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(title, "Sarn Me");
    EXPECT_EQ(size, QSize(1120, 760));
    EXPECT_EQ(args, (QStringList{"--one", "", "three"}));
}

} // namespace
