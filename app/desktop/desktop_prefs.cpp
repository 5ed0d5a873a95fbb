/*
 * Keeps the desktop preferences in memory and mirrors them to the platform store. init reads the
 * stored values into the members and then sets _loaded; from then on a setter assigns its member,
 * and _save launches a background write and notifies listeners. Setters do not wait for the write,
 * and store failures are swallowed, so they cost persistence but not the running value.
 */
#include "app/desktop/desktop_prefs.h"

#include "app/services.h"
#include "platform/prefs.h"

#include <algorithm>

namespace sarn {

namespace {

// Takes key and value by copy, because the coroutine can run on after _save has returned. The type
// picks the call at compile time: bool goes to setBool, anything else to setInt.
template <class T> kit::Task<> store(std::string key, T value) {
    try {
        auto opened = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(opened);
        if constexpr (std::is_same_v<T, bool>) {
            auto written = prefs->setBool(key, value);
            co_await std::move(written);
        } else {
            auto written = prefs->setInt(key, value);
            co_await std::move(written);
        }
    } catch (const std::exception &) {
        // The value holds for this run.
    }
}

// A stored value of another kind counts as missing.
bool readBool(platform::Prefs &prefs, const char *key, bool fallback) {
    try {
        return prefs.getBool(key).value_or(fallback);
    } catch (const std::exception &) {
        return fallback;
    }
}

// A missing key or a failed read counts as 0. The clamp keeps the caller's cast to an enum within
// its enumerators: with last = 2, a stored 7 becomes 2 and -1 becomes 0.
std::int64_t readIndex(platform::Prefs &prefs, const char *key, std::int64_t last) {
    std::int64_t stored = 0;
    try {
        stored = prefs.getInt(key).value_or(0);
    } catch (const std::exception &) {
    }
    return std::clamp<std::int64_t>(stored, 0, last);
}

} // namespace

DesktopPrefs &DesktopPrefs::I() { return Services::I().get<DesktopPrefs>(); }

kit::Task<> DesktopPrefs::init() {
    platform::Prefs *prefs = nullptr;
    try {
        auto opened = platform::Prefs::instance();
        prefs = co_await std::move(opened);
    } catch (const std::exception &) {
        // The defaults stand and _loaded stays false, so later setters change memory only.
        co_return;
    }
    notifyEnabled = readBool(*prefs, kNotify, true);
    // The last argument is the highest index of the enum, 2 for hidden here and 1 for modEnter
    // below. It has to grow with the enum, or a new enumerator's stored index would be clamped
    // down.
    preview = static_cast<NotifyPreview>(readIndex(*prefs, kPreview, 2));
    notifySound = readBool(*prefs, kSound, true);
    keepRunning = readBool(*prefs, kKeep, true);
    sendKey = static_cast<SendKey>(readIndex(*prefs, kSendKey, 1));
    asked = readBool(*prefs, kAsked, false);
    seenIntro = readBool(*prefs, kIntro, false);
    updateCheck = readBool(*prefs, kUpdateCheck, true);
    _loaded = true;
}

void DesktopPrefs::_save(const char *key, bool value) {
    if (_loaded) kit::launch(store<bool>(key, value), key);
    notifyListeners();
}

void DesktopPrefs::_save(const char *key, std::int64_t value) {
    if (_loaded) kit::launch(store<std::int64_t>(key, value), key);
    notifyListeners();
}

kit::Task<> DesktopPrefs::setNotifyEnabled(bool value) {
    notifyEnabled = value;
    _save(kNotify, value);
    co_return;
}

kit::Task<> DesktopPrefs::setPreview(NotifyPreview value) {
    preview = value;
    // The cast is required: a scoped enum does not convert to bool or to an integer by itself.
    _save(kPreview, static_cast<std::int64_t>(value));
    co_return;
}

kit::Task<> DesktopPrefs::setNotifySound(bool value) {
    notifySound = value;
    _save(kSound, value);
    co_return;
}

kit::Task<> DesktopPrefs::setKeepRunning(bool value) {
    keepRunning = value;
    _save(kKeep, value);
    co_return;
}

kit::Task<> DesktopPrefs::setSendKey(SendKey value) {
    sendKey = value;
    _save(kSendKey, static_cast<std::int64_t>(value));
    co_return;
}

kit::Task<> DesktopPrefs::setUpdateCheck(bool value) {
    updateCheck = value;
    _save(kUpdateCheck, value);
    co_return;
}

kit::Task<> DesktopPrefs::setAsked() {
    asked = true;
    _save(kAsked, true);
    co_return;
}

kit::Task<> DesktopPrefs::setSeenIntro() {
    seenIntro = true;
    _save(kIntro, true);
    co_return;
}

} // namespace sarn
