/*
 * Switches start at sign-in on or off through a single value of the Run key, whose presence is
 * what counts as enabled. The XDG entry functions have no role here and return empty results.
 */
#include "platform/autostart.h"

#include "kit/errors.h"
#include "platform/win32/run_key.h"

namespace platform {

QByteArray SystemAutostart::desktopEntry(const QString &) { return {}; }

QString SystemAutostart::entryPath() const { return {}; }

kit::Task<bool> SystemAutostart::isEnabled() {
    co_return win32::ReadRunValue(win32::kRunValueName, nullptr);
}

kit::Task<bool> SystemAutostart::set(bool enabled) {
    bool done = false;
    if (enabled) {
        // An empty path counts as failure, so no blank command is written.
        const std::wstring path = win32::QuotedExecutablePath();
        done = !path.empty() && win32::WriteRunValue(win32::kRunValueName, path);
    } else {
        done = win32::DeleteRunValue(win32::kRunValueName);
    }
    if (!done) throw kit::PlatformException("autostart", "the Run key cannot be changed");
    auto state = isEnabled();
    const bool on = co_await std::move(state);
    co_return on;
}

} // namespace platform
