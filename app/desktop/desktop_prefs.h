#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"

#include <cstdint>

namespace sarn {

// What a message notification shows, stored as its index.
enum class NotifyPreview {
    // The sender and the content.
    full,
    // Only the sender.
    sender,
    // No content.
    hidden,
};

// Which key sends a message from the composer, stored as its index.
enum class SendKey {
    // Enter sends; Shift+Enter breaks the line.
    enter,
    // Ctrl+Enter (Meta+Enter) sends; Enter breaks the line.
    modEnter,
};

// The desktop program's own preferences, under keys that begin with "d.". Until `init` has
// loaded the store, a setter changes the value in memory and notifies but stores nothing.
class DesktopPrefs : public kit::ChangeNotifier {
    Q_OBJECT
public:
    static constexpr const char *kNotify = "d.notify";
    static constexpr const char *kPreview = "d.preview";
    static constexpr const char *kSound = "d.sound";
    static constexpr const char *kKeep = "d.keep";
    static constexpr const char *kSendKey = "d.sendkey";
    static constexpr const char *kAsked = "d.asked";
    static constexpr const char *kIntro = "d.intro";
    static constexpr const char *kUpdateCheck = "d.upd";

    static DesktopPrefs &I();

    // Loads every member, with the defaults for missing keys and stored indexes clamped into
    // range. Does not notify.
    kit::Task<> init();

    // Each changes the value, starts storing it once loaded (a failed write is ignored, the
    // value holds for this run), then notifies.
    kit::Task<> setNotifyEnabled(bool value);
    kit::Task<> setPreview(NotifyPreview value);
    kit::Task<> setNotifySound(bool value);
    kit::Task<> setKeepRunning(bool value);
    kit::Task<> setSendKey(SendKey value);
    kit::Task<> setUpdateCheck(bool value);
    // The one-time markers only ever become true.
    kit::Task<> setAsked();
    kit::Task<> setSeenIntro();

    bool notifyEnabled = true;
    NotifyPreview preview = NotifyPreview::full;
    bool notifySound = true;
    // Closing the window hides it to the tray instead of quitting.
    bool keepRunning = true;
    SendKey sendKey = SendKey::enter;
    bool asked = false;
    bool seenIntro = false;
    bool updateCheck = true;

private:
    void _save(const char *key, bool value);
    void _save(const char *key, std::int64_t value);
    bool _loaded = false;
};

} // namespace sarn
