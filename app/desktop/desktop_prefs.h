#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"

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
    static constexpr const char *kSendKey = "d.sendkey";
    static constexpr const char *kNotify = "d.notify";
    static constexpr const char *kPreview = "d.preview";
    static constexpr const char *kSound = "d.sound";
    static constexpr const char *kAsked = "d.asked";
    static constexpr const char *kIntro = "d.intro";

    static DesktopPrefs &I();

    // Loads every member, clamping stored indexes into range. Does not notify.
    kit::Task<> init();
    // Changes the value, stores it once loaded (a failed write is ignored), then notifies.
    kit::Task<> setSendKey(SendKey value);
    kit::Task<> setNotifyEnabled(bool value);
    kit::Task<> setPreview(NotifyPreview value);
    kit::Task<> setNotifySound(bool value);
    // The notification permission was asked for once; never cleared.
    kit::Task<> setAsked();
    // The notification introduction was shown once; never cleared.
    kit::Task<> setSeenIntro();

    bool notifyEnabled = true;
    NotifyPreview preview = NotifyPreview::full;
    bool notifySound = true;
    SendKey sendKey = SendKey::enter;
    bool asked = false;
    bool seenIntro = false;

private:
    bool _loaded = false;
};

} // namespace sarn
