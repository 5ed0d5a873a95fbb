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

kit::Task<> storeBool(std::string key, bool value) {
    try {
        auto opened = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(opened);
        auto written = prefs->setBool(key, value);
        co_await std::move(written);
    } catch (const std::exception &) {
        // The value holds for this run.
    }
}

} // namespace

DesktopPrefs &DesktopPrefs::I() { return Services::I().get<DesktopPrefs>(); }

kit::Task<> DesktopPrefs::init() {
    std::int64_t index = 0;
    std::int64_t previewIndex = 0;
    bool notify = true, sound = true, wasAsked = false, introSeen = false;
    try {
        auto opened = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(opened);
        index = std::clamp<std::int64_t>(prefs->getInt(kSendKey).value_or(0), 0, 1);
        previewIndex = std::clamp<std::int64_t>(prefs->getInt(kPreview).value_or(0), 0, 2);
        notify = prefs->getBool(kNotify).value_or(true);
        sound = prefs->getBool(kSound).value_or(true);
        wasAsked = prefs->getBool(kAsked).value_or(false);
        introSeen = prefs->getBool(kIntro).value_or(false);
    } catch (const std::exception &) {
        co_return;
    }
    sendKey = static_cast<SendKey>(index);
    preview = static_cast<NotifyPreview>(previewIndex);
    notifyEnabled = notify;
    notifySound = sound;
    asked = wasAsked;
    seenIntro = introSeen;
    _loaded = true;
}

kit::Task<> DesktopPrefs::setSendKey(SendKey value) {
    sendKey = value;
    if (_loaded) kit::launch(store(kSendKey, static_cast<std::int64_t>(value)), "send key");
    notifyListeners();
    co_return;
}

kit::Task<> DesktopPrefs::setNotifyEnabled(bool value) {
    notifyEnabled = value;
    if (_loaded) kit::launch(storeBool(kNotify, value), "notify preference");
    notifyListeners();
    co_return;
}

kit::Task<> DesktopPrefs::setPreview(NotifyPreview value) {
    preview = value;
    if (_loaded) kit::launch(store(kPreview, static_cast<std::int64_t>(value)), "preview");
    notifyListeners();
    co_return;
}

kit::Task<> DesktopPrefs::setNotifySound(bool value) {
    notifySound = value;
    if (_loaded) kit::launch(storeBool(kSound, value), "sound preference");
    notifyListeners();
    co_return;
}

kit::Task<> DesktopPrefs::setAsked() {
    asked = true;
    if (_loaded) kit::launch(storeBool(kAsked, true), "asked preference");
    notifyListeners();
    co_return;
}

kit::Task<> DesktopPrefs::setSeenIntro() {
    seenIntro = true;
    if (_loaded) kit::launch(storeBool(kIntro, true), "intro preference");
    notifyListeners();
    co_return;
}

} // namespace sarn
