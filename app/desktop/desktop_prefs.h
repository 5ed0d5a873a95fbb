#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"

namespace sarn {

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

    static DesktopPrefs &I();

    // Loads every member, clamping stored indexes into range. Does not notify.
    kit::Task<> init();
    // Changes the value, stores it once loaded (a failed write is ignored), then notifies.
    kit::Task<> setSendKey(SendKey value);

    SendKey sendKey = SendKey::enter;

private:
    bool _loaded = false;
};

} // namespace sarn
