#pragma once

#include "app/desktop/notify_backend.h"
#include "app/desktop/notify_gate.h"
#include "chatcore_kit/src/models/conversation_info.h"
#include "chatcore_kit/src/models/message.h"
#include "kit/change_notifier.h"
#include "kit/clock.h"
#include "kit/stream.h"
#include "kit/task.h"
#include "platform/connectivity.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QWidget;

namespace sarn {

// The IM session as desktop behaviour: notifications for messages that arrive while the window
// is not in front, a catch-up for unread messages no live notification told of, withdrawal of
// what was read or revoked, the incoming-call notification, the unread total on the tray and
// the taskbar, and the watch of sleep and network. Everything runs on the app's event loop.
class DesktopServices {
public:
    // The ticker's period, and the gap between ticks that counts as a sleep of the machine.
    static constexpr std::int64_t kTickMs = 5'000;
    static constexpr std::int64_t kSleepGapMs = 25'000;
    // How long an unread rise waits for its live notification before it is told as a catch-up.
    static constexpr std::int64_t kCatchUpMs = 4'000;
    // Characters of a message body shown before "…".
    static constexpr int kClipChars = 140;
    // What the shown map holds for a catch-up notification.
    static constexpr const char *kCatchUpMark = "catchup";

    // Coroutines of a finished test may still hold the instance.
    static constexpr bool kRetainOnDrop = true;

    static DesktopServices &I();
    // Stops the timers of an instance that is dropped but kept alive.
    void retire();

    // What the power and network watch call; ImService's wake and nudge unless a test sets
    // others.
    std::function<kit::Task<>(std::int64_t pausedForMs)> wakeSession;
    std::function<kit::Task<>()> nudgeSession;

    // Once per process: the notifications, a launch by a click, the power and network watch.
    kit::Task<> init();
    // Follows the signed-in session; again only after a detach.
    void attach();
    // Forgets the session's notification memory, withdraws every toast and clears the badge.
    kit::Task<> detach();
    kit::Task<NotifyPermission> requestPermissionIfNeeded();
    kit::Task<> refreshPermission();
    kit::Task<> onIncomingCall(QString callerName, bool video);
    kit::Task<> onCallEnded();

    bool initialised() const { return _initialised; }
    // Whether the notification centre took the program at init; false when it could not be
    // reached (no session bus, no notification server).
    bool notificationsAvailable() const { return _available; }
    bool attached() const { return _attached; }
    NotifyPermission permission() const { return _permission; }
    // Repeats the permission for the settings page.
    kit::ValueNotifier<NotifyPermission> permissionNotifier{NotifyPermission::unknown};
    LocalNotificationsBackend &backend() { return _backend; }
    const std::map<QString, QString> &shown() const { return _shown; }

    // A click on a notification, or the launch by one: the window to the front, then its chat.
    void _onTap(const QString &payload);

private:
    void tick();
    void _onLive(const chatcore::Message &message);
    void _onRevoked(const std::string &clientMsgID);
    void _onImChanged();
    void _scheduleCatchUp(const QString &key, const QString &name);
    kit::Task<> _catchUp(QString key, QString name);
    kit::Task<> _showLive(NotifyDecision decision, chatcore::Message message);
    kit::Task<> _applyUnread(std::int64_t total);
    void cancelQuietly(int id);
    bool windowActive() const;
    bool muted(const QString &key) const;
    QString _convName(const chatcore::Message &message, bool group) const;

    LocalNotificationsBackend _backend;
    NotifyGate _gate;
    bool _initialised = false;
    bool _available = false;
    bool _attached = false;
    NotifyPermission _permission = NotifyPermission::unknown;
    kit::Stream<chatcore::Message>::Subscription _liveSub;
    kit::Stream<std::string>::Subscription _revokedSub;
    QMetaObject::Connection _imListener;
    QMetaObject::Connection _activeListener;
    std::map<QString, int> _reactions;
    std::map<QString, QString> _shown;
    std::map<QString, std::int64_t> _lastUnread;
    std::map<QString, kit::TimerPtr> _catchUpTimers;
    std::int64_t _lastTotal = -1;
    std::int64_t _lastTick = 0;
    kit::TimerPtr _ticker;
    kit::Stream<platform::ConnectivityList>::Subscription _net;
};

// A preview body on one line: line feeds become blanks, and past kClipChars characters it ends
// in "…".
QString _clip(const QString &text);

// The one-time offer of notifications, shown by the desktop shell right after attaching.
kit::Task<> maybeShowNotifyIntro(QWidget *context);

} // namespace sarn
