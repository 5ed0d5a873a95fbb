/*
 * Answers version reads at once or queues them until the test releases them.
 */
#include "testing/fake_version_info.h"

namespace testing_support {

FakeVersionInfo::FakeVersionInfo() { platform::VersionInfo::install(this); }

FakeVersionInfo::~FakeVersionInfo() {
    // Reads still waiting get their answer before the fake goes away.
    release();
    platform::VersionInfo::install(nullptr);
}

kit::Task<std::optional<platform::AppVersion>> FakeVersionInfo::read() {
    ++reads;
    if (!held)
        return
            [](auto a) -> kit::Task<std::optional<platform::AppVersion>> { co_return a; }(answer);
    _waiting.emplace_back();
    return _waiting.back().future();
}

void FakeVersionInfo::release() {
    // Emptied first, so a read started by a resumed waiter joins a fresh list.
    auto waiting = std::move(_waiting);
    _waiting.clear();
    for (auto &w : waiting)
        w.complete(answer);
}

} // namespace testing_support
