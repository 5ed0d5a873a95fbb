#pragma once

#include "kit/task.h"

#include <QString>

#include <optional>

namespace platform {

// The program's own version: the version text ("1.4.2") and the build number ("57").
struct AppVersion {
    QString version;
    QString buildNumber;
};

// Reads the program's version information. Asking may take a while on some platforms, so the
// answer is awaited; none when it cannot be read.
class VersionInfo {
public:
    virtual ~VersionInfo() = default;

    virtual kit::Task<std::optional<AppVersion>> read() = 0;

    // The one in use: the build's unless a test installed another.
    static VersionInfo &I();
    // Installs `info` (not owned); nullptr goes back to the build's.
    static void install(VersionInfo *info);
};

// The version and build number the program was built with (CMake's project version and the
// cache variable SARN_BUILD_NUMBER).
class BuildVersionInfo : public VersionInfo {
public:
    kit::Task<std::optional<AppVersion>> read() override;
};

} // namespace platform
