/*
 * Stores what the program gives the tray in public fields and passes events back to its listener.
 * The overridden operations run `maybeFail` before storing, so a failed call leaves the earlier
 * state in place.
 */
#include "testing/fake_tray.h"

#include "kit/errors.h"

namespace testing_support {

FakeTray::FakeTray() { platform::Tray::install(this); }

FakeTray::~FakeTray() { platform::Tray::install(nullptr); }

void FakeTray::maybeFail() {
    if (!available) throw kit::PlatformException("no-tray", "the desktop has no system tray");
    // With `failCalls` at 2, two calls throw and the third succeeds. Calls made while the tray is
    // unavailable do not use up the count.
    if (failCalls <= 0) return;
    --failCalls;
    throw kit::PlatformException("no-tray", "the desktop has no system tray");
}

void FakeTray::setIcon(const QString &assetPath) {
    maybeFail();
    icon = assetPath;
}

void FakeTray::setToolTip(const QString &text) {
    maybeFail();
    toolTip = text;
}

void FakeTray::setContextMenu(const std::vector<platform::TrayMenuItem> &items) {
    maybeFail();
    menu = items;
}

void FakeTray::popUpContextMenu() {
    maybeFail();
    ++popUps;
}

void FakeTray::destroy() {
    maybeFail();
    destroyed = true;
}

void FakeTray::setListener(std::function<void(platform::TrayEvent)> listener) {
    maybeFail();
    _listener = std::move(listener);
}

void FakeTray::emitEvent(platform::TrayEvent event) {
    if (_listener) _listener(event);
}

bool FakeTray::click(const QString &key) {
    for (const auto &item : menu) {
        if (item.key != key) continue;
        // The item is found by key, but the event carries its id. With duplicate keys the first
        // item wins.
        emitEvent({platform::TrayEventKind::menuItemClick, item.id});
        return true;
    }
    return false;
}

} // namespace testing_support
