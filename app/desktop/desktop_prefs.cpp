#include "app/desktop/desktop_prefs.h"

#include "app/services.h"
#include "platform/prefs.h"

#include <algorithm>

namespace sarn {

namespace {

kit::Task<> store(std::string key, std::int64_t value) {
    try {
        auto opened = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(opened);
        auto written = prefs->setInt(key, value);
        co_await std::move(written);
    } catch (const std::exception &) {
        // The value holds for this run.
    }
}

} // namespace

DesktopPrefs &DesktopPrefs::I() { return Services::I().get<DesktopPrefs>(); }

kit::Task<> DesktopPrefs::init() {
    std::int64_t index = 0;
    try {
        auto opened = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(opened);
        index = std::clamp<std::int64_t>(prefs->getInt(kSendKey).value_or(0), 0, 1);
    } catch (const std::exception &) {
        co_return;
    }
    sendKey = static_cast<SendKey>(index);
    _loaded = true;
}

kit::Task<> DesktopPrefs::setSendKey(SendKey value) {
    sendKey = value;
    if (_loaded) kit::launch(store(kSendKey, static_cast<std::int64_t>(value)), "send key");
    notifyListeners();
    co_return;
}

} // namespace sarn
