/*
 * Runs the desktop self-test inside the test process and checks what comes out of it: the answer
 * of the task, the JSON file it writes and the exit code. The argument names the result file; a
 * path that is refused ends the run before a notification is shown. Exit is replaced by a recorder
 * and time by a fake clock, so a run of several seconds finishes at once and the checks can read
 * what is left behind.
 */
#include "app/desktop/desktop_self_test.h"
#include "testing/fake_clock.h"
#include "testing/fake_toasts.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

using testing_support::FakeClock;
using testing_support::FakeToastCenter;

// Runs the self-test on the fake clock with the process exit caught.
class SelfTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be in place before a run, since the real exit would end the whole test program.
        sarn::desktopExit() = [this](int code) { exitCode = code; };
    }
    void TearDown() override {
        sarn::desktopExit() = [](int code) { std::exit(code); };
    }
    // Starts the self-test, then lets 5 s of fake time pass: the test's waits add up to 4 s.
    std::optional<bool> run(QStringList args) {
        // Stays empty if the task has not ended after the clock moved, which tells a hung run from
        // one that answered false.
        std::optional<bool> answer;
        kit::launch(
            [](QStringList a, std::optional<bool> &out) -> kit::Task<> {
                auto t = sarn::runDesktopSelfTest(std::move(a));
                const bool r = co_await std::move(t);
                out = r;
            }(std::move(args), answer),
            "self-test");
        clock.advance(5000);
        return answer;
    }
    QByteArray read(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    FakeClock clock;
    FakeToastCenter center;
    QTemporaryDir dir;
    std::optional<int> exitCode;
};

TEST_F(SelfTest, WritesTheCountsInOrderAndExitsWithZero) {
    const QString path = dir.filePath("r.json");
    const QString other = dir.filePath("second.json");
    EXPECT_EQ(run({"--verbose", "--selftest-notify=" + path, "--selftest-notify=" + other}), true);
    EXPECT_EQ(exitCode, 0);
    // Compared as a whole text, so the order of the keys counts as well as their values.
    EXPECT_EQ(read(path), R"({"platform":"test","permission":"granted","identity":false,)"
                          R"("canCancel":false,"afterShow":2,"afterCancelOne":1,)"
                          R"("afterCancelAll":0,"ok":true})");
    EXPECT_FALSE(QFile::exists(other)) << "only the first argument counts";
    ASSERT_EQ(center.shows.size(), 2u);
    EXPECT_EQ(center.shows[0].id, 9001);
    EXPECT_EQ(center.shows[0].payload, "u:selftest1");
    EXPECT_EQ(center.shows[1].body, "two");
    EXPECT_FALSE(center.shows[1].sound);
}

TEST_F(SelfTest, AFailingCentreIsReportedInTheResult) {
    center.failShow = true;
    const QString path = dir.filePath("r.json");
    run({"--selftest-notify=" + path});
    EXPECT_EQ(exitCode, 0);
    const auto result = kit::Value::parse(read(path).toStdString());
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["permission"], "granted") << "what was written before the failure stays";
    EXPECT_FALSE(result.contains("afterShow"));
    EXPECT_NE(result["error"].get<std::string>().find("refused"), std::string::npos);
}

TEST_F(SelfTest, APathItCannotWriteEndsTheProcessWithAFailure) {
    QDir(dir.path()).mkdir("taken.json");
    // Each path breaks a different rule: wrong ending, missing folder, nothing before the ending,
    // a folder in the file's place, and empty.
    const struct {
        QString path;
        int code;
    } cases[] = {
        {dir.filePath("r.txt"), sarn::kSelfTestBadPath},
        {dir.filePath("missing/r.json"), sarn::kSelfTestBadPath},
        {dir.filePath(".json"), sarn::kSelfTestBadPath},
        {dir.filePath("taken.json"), sarn::kSelfTestBadPath},
        {"", sarn::kSelfTestBadPath},
    };
    for (const auto &c : cases) {
        // Without this the code of the previous case would satisfy the check.
        exitCode.reset();
        EXPECT_EQ(run({"--selftest-notify=" + c.path}), true) << c.path.toStdString();
        EXPECT_EQ(exitCode, c.code) << c.path.toStdString();
    }
    EXPECT_TRUE(center.shows.empty()) << "nothing is shown for a result nobody can read";

    // An acceptable path in a folder that takes no files, whatever the user's rights.
    exitCode.reset();
    // The name ends in .json and /proc exists, so the path is accepted and the failure comes from
    // the write, after both notifications: 0 shown before, 2 now.
    run({"--selftest-notify=/proc/sarn-selftest.json"});
    EXPECT_EQ(exitCode, sarn::kSelfTestWriteFailed);
    EXPECT_EQ(center.shows.size(), 2u) << "the test ran; only its result could not be kept";
}

TEST_F(SelfTest, WithoutItsArgumentNothingRuns) {
    EXPECT_EQ(run({}), false);
    // Near misses: another option name, and the right name without its leading dashes.
    EXPECT_EQ(run({"--selftest=x.json", "selftest-notify=x.json"}), false);
    EXPECT_FALSE(exitCode);
    EXPECT_EQ(center.instances(), 0);
}

} // namespace
