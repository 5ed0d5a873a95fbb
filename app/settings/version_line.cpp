/*
 * Joins version and build number into one text, and turns a failed read, including a thrown
 * standard exception, into an empty result for the caller.
 */
#include "app/settings/version_line.h"

#include "platform/version_info.h"

namespace sarn {

kit::Task<std::optional<QString>> readVersionLine() {
    std::optional<platform::AppVersion> info;
    try {
        auto read = platform::VersionInfo::I().read();
        info = co_await std::move(read);
    } catch (const std::exception &) {
    }
    if (!info) co_return std::nullopt;
    co_return info->version + QStringLiteral(" (") + info->buildNumber + QChar(')');
}

} // namespace sarn
