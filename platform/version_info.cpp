/*
 * Supplies the version compiled in through two macros, by way of a replaceable process-wide
 * reader; an empty version text gives no answer, while the build number passes unchecked.
 */
#include "platform/version_info.h"

namespace platform {

namespace {

VersionInfo *g_installed = nullptr;

} // namespace

VersionInfo &VersionInfo::I() {
    static BuildVersionInfo build;
    return g_installed ? *g_installed : build;
}

void VersionInfo::install(VersionInfo *info) { g_installed = info; }

kit::Task<std::optional<AppVersion>> BuildVersionInfo::read() {
    const QString version = QStringLiteral(SARN_APP_VERSION);
    if (version.isEmpty()) co_return std::nullopt;
    co_return AppVersion{version, QStringLiteral(SARN_BUILD_NUMBER)};
}

} // namespace platform
