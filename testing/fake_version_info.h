#pragma once

#include "kit/task.h"
#include "platform/version_info.h"

#include <optional>
#include <vector>

namespace testing_support {

// Answers the program's version from the test. Installed while it lives. With `held`, every
// read waits until release(); otherwise it answers `answer` at once.
class FakeVersionInfo : public platform::VersionInfo {
public:
    FakeVersionInfo();
    ~FakeVersionInfo() override;

    kit::Task<std::optional<platform::AppVersion>> read() override;

    // Answers every waiting read with `answer`.
    void release();

    std::optional<platform::AppVersion> answer = platform::AppVersion{"2.3.1", "45"};
    bool held = false;
    int reads = 0;

private:
    std::vector<kit::Completer<std::optional<platform::AppVersion>>> _waiting;
};

} // namespace testing_support
