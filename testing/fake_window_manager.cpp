/*
 * Stands in for the platform window by turning each request into a log entry in calls plus a
 * change to plain flags, which the header's getters read back. Construction installs the object as
 * the current window manager and destruction clears it. Events travel the other way, through the
 * one stored listener.
 */
#include "testing/fake_window_manager.h"

#include "kit/errors.h"

namespace testing_support {

FakeWindowManager::FakeWindowManager() { platform::WindowManager::install(this); }

FakeWindowManager::~FakeWindowManager() { platform::WindowManager::install(nullptr); }

void FakeWindowManager::initialize() {
    // Logged before the throw, so a failed attempt still appears in calls.
    calls.push_back("initialize");
    if (failInitialize) throw kit::PlatformException("no-window", "the main window is missing");
}

void FakeWindowManager::showWithOptions(const platform::WindowOptions &o) {
    // Sets the flags directly, so calls gains one entry and no "show" or "focus".
    calls.push_back("showWithOptions");
    options = o;
    minimized = false;
    visible = true;
    focused = true;
}

void FakeWindowManager::setPreventClose(bool prevent) {
    calls.push_back(prevent ? "preventClose" : "allowClose");
    preventClose = prevent;
}

void FakeWindowManager::restore() {
    calls.push_back("restore");
    minimized = false;
}

void FakeWindowManager::show() {
    calls.push_back("show");
    visible = true;
}

void FakeWindowManager::focus() {
    calls.push_back("focus");
    focused = true;
}

void FakeWindowManager::hide() {
    calls.push_back("hide");
    visible = false;
}

void FakeWindowManager::setSkipTaskbar(bool skip) {
    calls.push_back(skip ? "skipTaskbar" : "showInTaskbar");
    skipTaskbar = skip;
}

void FakeWindowManager::destroy() {
    calls.push_back("destroy");
    destroyed = true;
    visible = false;
}

void FakeWindowManager::setListener(std::function<void(platform::WindowEvent)> listener) {
    // Replaces the previous listener and leaves no entry in calls.
    _listener = std::move(listener);
}

void FakeWindowManager::emitEvent(platform::WindowEvent event) {
    if (_listener) _listener(event);
}

void FakeWindowManager::userClose() {
    if (preventClose) {
        // The window stays as it was; closing it is left to the listener.
        emitEvent(platform::WindowEvent::closeRequested);
        return;
    }
    destroy();
}

} // namespace testing_support
