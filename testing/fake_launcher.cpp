/*
 * Logs each open request in `requests` and returns the preset `result`, so a request that is told
 * to fail is still recorded.
 */
#include "testing/fake_launcher.h"

namespace testing_support {

FakeLauncher::FakeLauncher() { platform::Launcher::install(this); }

FakeLauncher::~FakeLauncher() { platform::Launcher::install(nullptr); }

bool FakeLauncher::openUrl(const QUrl &url) {
    requests.push_back({Kind::url, url.toString()});
    return result;
}

bool FakeLauncher::openFile(const QString &path) {
    requests.push_back({Kind::file, path});
    return result;
}

bool FakeLauncher::openFolder(const QString &path) {
    requests.push_back({Kind::folder, path});
    return result;
}

bool FakeLauncher::showInFolder(const QString &path) {
    requests.push_back({Kind::showInFolder, path});
    return result;
}

// Keeps the order of the calls and repeats duplicates. A kind that was not requested gives an
// empty list.
std::vector<QString> FakeLauncher::targetsOf(Kind kind) const {
    std::vector<QString> out;
    for (const auto &r : requests)
        if (r.kind == kind) out.push_back(r.target);
    return out;
}

} // namespace testing_support
