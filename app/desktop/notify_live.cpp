// The notification side of DesktopServices: live messages, catch-up, withdrawal and the unread
// total.
#include "app/desktop/desktop_prefs.h"
#include "app/desktop/desktop_services.h"
#include "app/desktop/taskbar_channel.h"
#include "app/desktop/window_service.h"
#include "app/l10n/l10n.h"
#include "app/session/im_service.h"
#include "app/stores/remarks.h"
#include "app/text/message_preview.h"
#include "kit/errors.h"
#include "kit/method_channel.h"

#include <QDebug>

#include <set>

namespace sarn {

namespace {

const QString kSummaryKey = QStringLiteral("summary");

QString appName() { return QString::fromLatin1(LocalNotificationsBackend::kAppName); }

QString text(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

QString keyOf(const chatcore::ConversationInfo &c) {
    const QString group = text(c.groupID);
    if (!group.isEmpty()) return QStringLiteral("g:") + group;
    return QStringLiteral("u:") + text(c.userID);
}

// The list may hold several entries of one key (a conversation listed twice while the core
// merges): every rule here reads the first, so the muted check and the catch-up agree.
const chatcore::ConversationInfo *firstOf(const QString &key) {
    for (const auto &c : ImService::I().conversations)
        if (keyOf(c) == key) return &c;
    return nullptr;
}

QString senderName(const chatcore::Message &m) {
    const QString id = text(m.sendID);
    const QString nick = text(m.senderNickname);
    return Remarks::I().name(id, nick.isEmpty() ? id : nick);
}

} // namespace

QString _clip(const QString &text) {
    QString one = text;
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    one = one.trimmed();
    // Characters are code points: a pair of surrogates is one, and is never cut in half.
    const QList<uint> points = one.toUcs4();
    if (points.size() <= DesktopServices::kClipChars) return one;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()),
                             DesktopServices::kClipChars) +
           QStringLiteral("…");
}

bool DesktopServices::muted(const QString &key) const {
    const auto *c = firstOf(key);
    return c && c->recvMsgOpt.value_or(0) != 0;
}

QString DesktopServices::_convName(const chatcore::Message &message, bool group) const {
    if (!group) return senderName(message);
    const QString groupID = text(message.groupID);
    for (const auto &c : ImService::I().conversations)
        if (text(c.groupID) == groupID && !text(c.showName).isEmpty()) return text(c.showName);
    return groupID.isEmpty() ? QString() : tl("群聊");
}

void DesktopServices::_onLive(const chatcore::Message &message) {
    if (!_initialised) return;
    NotifyInput input{message, ImService::I().userID.value_or(QString()), windowActive(),
                      [this](const QString &key) { return muted(key); }, kit::Clock::I().now()};
    NotifyDecision decision = _gate.decide(input, DesktopPrefs::I());
    if (decision.reason == QLatin1String("reaction")) {
        ++_reactions[decision.key];
        return;
    }
    if (decision.verdict == NotifyVerdict::skip || _permission == NotifyPermission::denied) return;
    kit::launch(_showLive(std::move(decision), message), "live notification");
}

kit::Task<> DesktopServices::_showLive(NotifyDecision decision, chatcore::Message message) {
    const DesktopPrefs &prefs = DesktopPrefs::I();
    try {
        if (decision.verdict == NotifyVerdict::summary) {
            // The gate's count already holds this message: it is told once, not twice.
            auto shown = _backend.show(tl("你有 {0} 条新消息", {decision.count}),
                                       notificationIdFor(kSummaryKey), QString(), prefs.notifySound,
                                       appName());
            co_await std::move(shown);
            co_return;
        }
        const QString key = decision.key;
        const bool group = key.startsWith(QLatin1String("g:"));
        QString body, title, name;
        switch (prefs.preview) {
        case NotifyPreview::hidden:
            // Nothing of the sender, the conversation or the text leaves the process, the
            // payload included (the notification server keeps it).
            body = tl("你有一条新消息");
            title = appName();
            break;
        case NotifyPreview::sender:
            name = _convName(message, group);
            body = tl("发来一条新消息");
            title = name;
            break;
        case NotifyPreview::full:
            name = _convName(message, group);
            body = _body(message);
            if (group) body = senderName(message) + QStringLiteral(": ") + body;
            body = _clip(body);
            title = name;
            break;
        }
        if (message.clientMsgID && !message.clientMsgID->empty())
            _shown[key] = QString::fromStdString(*message.clientMsgID);
        auto shown = _backend.show(body, notificationIdFor(key), NotifyPayload{key, name}.encode(),
                                   prefs.notifySound, title);
        co_await std::move(shown);
    } catch (const std::exception &e) {
        qDebug().noquote() << "show notification failed:"
                           << QString::fromStdString(kit::describe(e));
    }
}

void DesktopServices::_onRevoked(const std::string &clientMsgID) {
    const QString id = QString::fromStdString(clientMsgID);
    for (auto it = _shown.begin(); it != _shown.end();) {
        if (it->second == id) {
            cancelQuietly(notificationIdFor(it->first));
            it = _shown.erase(it);
        } else {
            ++it;
        }
    }
}

void DesktopServices::_onImChanged() {
    const DesktopPrefs &prefs = DesktopPrefs::I();
    const bool active = windowActive();
    std::set<QString> seen;
    for (const auto &c : ImService::I().conversations) {
        const QString key = keyOf(c);
        if (!seen.insert(key).second) continue;
        const std::int64_t unread = c.unreadCount;
        auto last = _lastUnread.find(key);
        // A plain flag and value: g++ 12 at -O3 takes an optional here for uninitialised.
        const bool known = last != _lastUnread.end();
        const std::int64_t before = known ? last->second : 0;
        _lastUnread[key] = unread;
        const bool toastShown = _shown.count(key) > 0;
        if (prefs.notifyEnabled && _permission != NotifyPermission::denied && !active &&
            c.recvMsgOpt.value_or(0) == 0 && !toastShown && known && before < unread)
            _scheduleCatchUp(key, text(c.showName));
        if (unread == 0) _reactions.erase(key);
        if (unread == 0 && ((known && before > 0) || toastShown)) {
            _shown.erase(key);
            cancelQuietly(notificationIdFor(key));
        }
    }
    kit::launch(_applyUnread(ImService::I().totalUnread()), "unread total");
}

void DesktopServices::_scheduleCatchUp(const QString &key, const QString &name) {
    _catchUpTimers[key] = kit::Clock::I().oneShot(kCatchUpMs, [this, key, name] {
        // Destroys the firing timer; the captures live on in the clock's copy of this callback.
        _catchUpTimers.erase(key);
        kit::launch(_catchUp(key, name), "catch-up notification");
    });
}

kit::Task<> DesktopServices::_catchUp(QString key, QString carriedName) {
    if (!_attached || _shown.count(key) || windowActive()) co_return;
    const auto *c = firstOf(key);
    if (!c || c->unreadCount < 1 || c->recvMsgOpt.value_or(0) != 0) co_return;
    auto reactions = _reactions.find(key);
    const std::int64_t n = c->unreadCount - (reactions == _reactions.end() ? 0 : reactions->second);
    if (n <= 0) co_return;
    const DesktopPrefs &prefs = DesktopPrefs::I();
    const bool hidden = prefs.preview == NotifyPreview::hidden;
    QString name = text(c->showName);
    if (name.isEmpty()) name = carriedName;
    if (name.isEmpty()) name = appName();
    try {
        auto shown = _backend.show(tl("你有 {0} 条新消息", {n}), notificationIdFor(key),
                                   NotifyPayload{key, hidden ? QString() : name}.encode(),
                                   prefs.notifySound, hidden ? appName() : name);
        co_await std::move(shown);
        // A sign-out while the toast went up has wiped the memory already.
        if (_attached) _shown[key] = QString::fromLatin1(kCatchUpMark);
    } catch (const std::exception &) {
        // The next rise of the unread count tries again.
    }
}

kit::Task<> DesktopServices::_applyUnread(std::int64_t total) {
    if (total == _lastTotal) co_return;
    _lastTotal = total;
    try {
        auto tray = WindowService::I().setUnread(static_cast<int>(total));
        co_await std::move(tray);
        kit::MethodChannel channel(kTaskbarChannel);
        auto drawn = channel.invokeMethod(kSetBadgeMethod, kit::Value{{"count", total}});
        co_await std::move(drawn);
    } catch (const std::exception &) {
        // No tray or no host side: the badge is a hint only.
    }
}

} // namespace sarn
