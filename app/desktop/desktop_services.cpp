/*
 * Connects the notification backend, the IM service and the main window. init runs once: it loads
 * the preferences, starts the backend and sets up the clock tick and the network watch. attach and
 * detach then switch the message listeners on and off. A long gap between ticks and a report of a
 * usable network each launch a session call without waiting for it. A tap on a notification brings
 * its payload back, which is decoded to open the conversation.
 */
#include "app/desktop/desktop_services.h"

#include "app/desktop/desktop_prefs.h"
#include "app/desktop/window_service.h"
#include "app/l10n/l10n.h"
#include "app/open_router.h"
#include "app/services.h"
#include "app/session/im_service.h"
#include "kit/errors.h"

#include <QDebug>

namespace sarn {

namespace {

const QString kIncomingCallKey = QStringLiteral("incoming-call");

// Derived from a fixed key, so onCallEnded can withdraw what onIncomingCall showed without the id
// being passed along.
int incomingCallId() {
    static const int id = notificationIdFor(kIncomingCallKey);
    return id;
}

void print(const char *what, const std::exception &e) {
    qDebug().noquote() << what << QString::fromStdString(kit::describe(e));
}

} // namespace

DesktopServices &DesktopServices::I() { return Services::I().get<DesktopServices>(); }

void DesktopServices::retire() {
    _ticker.reset();
    _catchUpTimers.clear();
    _net.cancel();
    _liveSub.cancel();
    _revokedSub.cancel();
    // Without asking for the services: they may be gone already.
    QObject::disconnect(_imListener);
    QObject::disconnect(_activeListener);
    _imListener = {};
    _activeListener = {};
    // With this cleared, a later detach returns at once instead of reaching for those services.
    _attached = false;
}

kit::Task<> DesktopServices::init() {
    if (_initialised) co_return;
    // Set before the first wait: a second caller must not initialise the backend again.
    _initialised = true;
    auto prefs = DesktopPrefs::I().init();
    co_await std::move(prefs);
    try {
        auto started = _backend.init([this](const QString &payload) { _onTap(payload); });
        co_await std::move(started);
        _available = true;
        _permission = _backend.permission();
        permissionNotifier.setValue(_permission);
        auto launched = _backend.launchPayload();
        const std::optional<QString> payload = co_await std::move(launched);
        // A payload waiting at launch takes the same path as a tap that comes later.
        if (payload) _onTap(*payload);
    } catch (const std::exception &e) {
        // The rest of init still runs, so the sleep and network watches do not depend on working
        // notifications.
        print("notification init failed:", e);
    }

    // Wall time, not the monotonic clock: the monotonic clock stands still while the machine
    // sleeps on some systems, and the sleep is what the gap has to show.
    _lastTick = kit::Clock::I().now();
    _ticker = kit::Clock::I().periodic(kTickMs, [this] { tick(); });
    try {
        _net = platform::Connectivity::I().changes().listen([this](const auto &kinds) {
            // Reacts only when at least one kind is a real connection; an empty report, or one of
            // nothing but none, is ignored.
            if (kinds.empty() || !std::any_of(kinds.begin(), kinds.end(), [](auto k) {
                    return k != platform::ConnectivityKind::none;
                }))
                return;
            // A hook that is set takes the place of the IM service; tick does the same with
            // wakeSession.
            auto nudge = nudgeSession ? nudgeSession() : ImService::I().nudgeNetwork();
            kit::launch(std::move(nudge), "nudge network");
        });
    } catch (const std::exception &e) {
        print("connectivity watch unavailable:", e);
    }
}

void DesktopServices::tick() {
    const std::int64_t now = kit::Clock::I().now();
    const std::int64_t gap = now - _lastTick;
    // Moved on before the test, so one sleep is reported once. A gap above kSleepGapMs means the
    // ticks stopped for a while; a clock that was set back gives a negative gap, which returns
    // below.
    _lastTick = now;
    if (gap <= kSleepGapMs) return;
    auto woken = wakeSession ? wakeSession(gap) : ImService::I().wake(gap);
    kit::launch(std::move(woken), "wake");
}

void DesktopServices::attach() {
    if (_attached) return;
    _attached = true;
    // Withdraws what is still on display before the listeners are set up; the withdrawal is
    // launched, not awaited.
    cancelQuietly(0);
    _liveSub =
        ImService::I().liveIncoming().listen([this](const chatcore::Message &m) { _onLive(m); });
    _revokedSub =
        ImService::I().revoked().listen([this](const std::string &id) { _onRevoked(id); });
    _imListener = ImService::I().addListener([this] { _onImChanged(); });
    _activeListener = WindowService::I().active.addListener([this] { _onImChanged(); });
    // Called once directly, so the present state is taken in without waiting for a change.
    _onImChanged();
}

kit::Task<> DesktopServices::detach() {
    if (!_attached) co_return;
    // Cleared before the wait at the end, so a second call made in the meantime returns at once.
    _attached = false;
    _liveSub.cancel();
    _revokedSub.cancel();
    ImService::I().removeListener(_imListener);
    WindowService::I().active.removeListener(_activeListener);
    _imListener = {};
    _activeListener = {};
    // What was remembered about shown messages, reactions and unread counts is dropped, so the
    // next attach starts from nothing.
    _shown.clear();
    _reactions.clear();
    _lastUnread.clear();
    _catchUpTimers.clear();
    _gate.reset();
    cancelQuietly(0);
    auto cleared = _applyUnread(0);
    co_await std::move(cleared);
}

// Id 0 stands for all of them.
void DesktopServices::cancelQuietly(int id) {
    // Captures nothing and takes its data as parameters: a coroutine keeps its parameters in its
    // own frame, while captures would vanish with the lambda when this function returns. The
    // backend goes in by reference and has to outlive the task.
    auto run = [](LocalNotificationsBackend &b, int which) -> kit::Task<> {
        try {
            auto done = which == 0 ? b.cancelAll() : b.cancel(which);
            co_await std::move(done);
        } catch (const std::exception &) {
            // Nothing to withdraw, or no notifications at all.
        }
    };
    kit::launch(run(_backend, id), "cancel notification");
}

kit::Task<NotifyPermission> DesktopServices::requestPermissionIfNeeded() {
    // Before init the backend has not been started, so the last known value is returned without
    // asking it.
    if (!_initialised) co_return _permission;
    _permission = _backend.permission();
    if ((_permission == NotifyPermission::unknown || _permission == NotifyPermission::denied) &&
        !DesktopPrefs::I().asked) {
        _permission = _backend.permission();
        auto marked = DesktopPrefs::I().setAsked();
        co_await std::move(marked);
    }
    permissionNotifier.setValue(_permission);
    co_return _permission;
}

kit::Task<> DesktopServices::refreshPermission() {
    _permission = _backend.permission();
    permissionNotifier.setValue(_permission);
    co_return;
}

kit::Task<> DesktopServices::onIncomingCall(QString callerName, bool video) {
    const DesktopPrefs &prefs = DesktopPrefs::I();
    // Only a denied permission stops the attempt; an unknown one does not. Nothing is shown while
    // the window is active.
    if (!_initialised || !prefs.notifyEnabled || _permission == NotifyPermission::denied ||
        windowActive())
        co_return;
    // With the preview hidden the caller's name stays off the notification server too.
    const bool hidden = prefs.preview == NotifyPreview::hidden;
    const QString title =
        hidden ? QString::fromLatin1(LocalNotificationsBackend::kAppName) : callerName;
    const QString payload = NotifyPayload{QString(), hidden ? QString() : callerName}.encode();
    try {
        auto shown = _backend.show(video ? tl("视频来电") : tl("语音来电"), incomingCallId(),
                                   payload, prefs.notifySound, title);
        co_await std::move(shown);
    } catch (const std::exception &e) {
        print("incoming call notification failed:", e);
    }
}

kit::Task<> DesktopServices::onCallEnded() {
    // No check is needed whether a call notification was shown, since cancelQuietly swallows a
    // failed withdrawal.
    cancelQuietly(incomingCallId());
    co_return;
}

void DesktopServices::_onTap(const QString &payload) {
    kit::launch(WindowService::I().show(), "show window");
    const std::optional<NotifyPayload> p = NotifyPayload::decode(payload);
    // The window has been asked to show by now, so an unreadable payload costs only the jump to
    // the conversation.
    if (!p) return;
    QString title = p->name;
    // Without a name the title is the user id, and without that the general word for a group chat.
    if (title.isEmpty()) title = p->userID().value_or(tl("群聊"));
    OpenRouter::I().open(OpenTarget{p->groupID(), p->userID(), title});
}

bool DesktopServices::windowActive() const { return WindowService::I().active.value(); }

} // namespace sarn
