/*
 * Takes the notification backend through a fixed sequence of showing and withdrawing, and leaves
 * what it observed as JSON. The path from the arguments is checked before any step runs; runSteps
 * then fills the result key by key, and the file is written whether the steps finished or threw.
 * Ending the process goes through a replaceable function, so when a replacement returns, the task
 * still completes and answers true, meaning the self-test took over.
 */
#include "app/desktop/desktop_self_test.h"

#include "app/desktop/notify_backend.h"
#include "kit/clock.h"
#include "kit/errors.h"
#include "kit/value.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdlib>

namespace sarn {

namespace {

constexpr char kPrefix[] = "--selftest-notify=";
// How long the notification centre gets to take in each step, in milliseconds.
constexpr std::int64_t kAfterShowMs = 2'000;
constexpr std::int64_t kAfterCancelMs = 1'000;
// Two different ids, so that withdrawing the first alone can be told apart from withdrawing both.
constexpr int kFirstId = 9001;
constexpr int kSecondId = 9002;

// Fills result as it goes, so the keys recorded before a failing step still reach the file beside
// the error. The reference stays valid because runDesktopSelfTest holds the object while it awaits
// this task.
kit::Task<> runSteps(kit::Value &result) {
    LocalNotificationsBackend backend;
    auto started = backend.init([](const QString &) {});
    co_await std::move(started);
    result["platform"] = backend.platformName().toStdString();
    result["permission"] = backend.permissionName().toStdString();
    const bool identity = backend.hasPackageIdentity();
    result["identity"] = identity;
    result["canCancel"] = identity;
    auto first = backend.show(QStringLiteral("one"), kFirstId, QStringLiteral("u:selftest1"), false,
                              QStringLiteral("selftest"));
    co_await std::move(first);
    auto second = backend.show(QStringLiteral("two"), kSecondId, QStringLiteral("u:selftest2"),
                               false, QStringLiteral("selftest"));
    co_await std::move(second);
    auto settle = kit::Clock::I().delay(kAfterShowMs);
    co_await std::move(settle);
    auto count = backend.activeCount();
    const int countValue = co_await std::move(count);
    // If the centre counts just these two notifications, the three counts run 2, 1, 0. They are
    // recorded as found and not judged, so "ok" says only that no step threw.
    result["afterShow"] = countValue;
    auto cancelled = backend.cancel(kFirstId);
    co_await std::move(cancelled);
    auto settleOne = kit::Clock::I().delay(kAfterCancelMs);
    co_await std::move(settleOne);
    auto countOne = backend.activeCount();
    const int countOneValue = co_await std::move(countOne);
    result["afterCancelOne"] = countOneValue;
    auto all = backend.cancelAll();
    co_await std::move(all);
    auto settleAll = kit::Clock::I().delay(kAfterCancelMs);
    co_await std::move(settleAll);
    auto countAll = backend.activeCount();
    const int countAllValue = co_await std::move(countAll);
    result["afterCancelAll"] = countAllValue;
}

} // namespace

std::function<void(int)> &desktopExit() {
    // Kept in a static and handed out by reference, so a function assigned to it serves the later
    // exits.
    static std::function<void(int)> fn = [](int code) { std::exit(code); };
    return fn;
}

std::optional<QString> selfTestPath(const QStringList &args) {
    // What follows the prefix is the path: "--selftest-notify=out.json" gives "out.json". With
    // nothing after the equals sign the answer is an empty string, not none, and the path check
    // then refuses it.
    for (const auto &a : args)
        if (a.startsWith(QLatin1String(kPrefix)))
            return a.mid(static_cast<int>(std::char_traits<char>::length(kPrefix)));
    return std::nullopt;
}

bool isSelfTestPathAcceptable(const QString &path) {
    const QFileInfo info(path);
    // Something has to stand before the suffix: ".json" has 5 characters and is refused, "a.json"
    // has 6 and passes. The comparison is case-sensitive, so "a.JSON" is refused.
    if (!info.fileName().endsWith(QLatin1String(".json")) || info.fileName().size() <= 5)
        return false;
    // An existing file may be replaced, but a folder with such a name is refused.
    if (info.exists() && !info.isFile()) return false;
    return info.absoluteDir().exists();
}

kit::Task<bool> runDesktopSelfTest(QStringList args) {
    const std::optional<QString> path = selfTestPath(args);
    if (!path) co_return false;
    // Checked first: a result nobody can read would make the run worthless, and the program
    // must not go on to start in full either.
    if (!isSelfTestPathAcceptable(*path)) {
        qWarning().noquote() << "selftest: the result must be a .json file in an existing folder:"
                             << *path;
        desktopExit()(kSelfTestBadPath);
        co_return true;
    }
    kit::Value result = kit::Value::object();
    try {
        auto steps = runSteps(result);
        co_await std::move(steps);
        result["ok"] = true;
    } catch (const std::exception &e) {
        result["ok"] = false;
        result["error"] = kit::describe(e);
    }
    // QSaveFile writes to a temporary file and moves it into place on commit, so a reader does not
    // find a half-written result. A short write counts as a failure, just like a failed open or
    // commit.
    QSaveFile file(*path);
    const QByteArray text = QByteArray::fromStdString(result.dump());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        qWarning().noquote() << "selftest: cannot write" << *path << file.errorString();
        desktopExit()(kSelfTestWriteFailed);
        co_return true;
    }
    desktopExit()(0);
    co_return true;
}

} // namespace sarn
