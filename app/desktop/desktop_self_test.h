#pragma once

#include "kit/task.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sarn {

// With an argument "--selftest-notify=<path>" (the first such one counts): shows and withdraws
// two test notifications, writes the JSON result to <path> and ends the process, so it never
// answers. Exit code 0 once the result is written, whether the notifications worked or not;
// kSelfTestBadPath when <path> is no ".json" file in an existing folder, kSelfTestWriteFailed
// when it cannot be written. Without the argument it answers false at once.
kit::Task<bool> runDesktopSelfTest(QStringList args);

inline constexpr int kSelfTestBadPath = 2;
inline constexpr int kSelfTestWriteFailed = 3;

// The result path named by the arguments, whether or not it is acceptable; none without the
// argument.
std::optional<QString> selfTestPath(const QStringList &args);
// Whether the self-test may write its result at `path`.
bool isSelfTestPathAcceptable(const QString &path);

// Ends the process; tests replace it.
std::function<void(int)> &desktopExit();

} // namespace sarn
