#include "platform/toasts_linux.h"

#include "kit/errors.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>

#include <map>
#include <set>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action a server invokes for a click on the notification's body.
const QString kDefaultAction = QStringLiteral("default");
// Let the server choose how long a notification stays on screen.
constexpr int kServerTimeout = -1;

// One method call, answered on a later turn of the event loop so that the caller never resumes
// inside the watcher's signal. An error reply fails with the D-Bus error name and text.
kit::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message) {
    kit::Completer<QDBusMessage> done;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done](QDBusPendingCallWatcher *w) mutable {
                         const QDBusMessage reply = w->reply();
                         w->deleteLater();
                         QTimer::singleShot(0, [done, reply]() mutable {
                             if (reply.type() == QDBusMessage::ErrorMessage)
                                 done.completeError(
                                     kit::PlatformException(reply.errorName().toStdString(),
                                                            reply.errorMessage().toStdString()));
                             else
                                 done.complete(reply);
                         });
                     });
    QDBusMessage reply = co_await done;
    co_return reply;
}

QDBusMessage method(const QString &name) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, name);
}

// What one program instance knows of its notifications: our ids against the server's, and the
// payload of each. A payload never goes to the server: a click comes back as the server's id.
struct State {
    QDBusConnection bus{QString()};
    QString privateName;
    QString appName;
    // Whether the server reads the body as markup ("body-markup" among its capabilities): then
    // a body from outside goes escaped, or its <img src> would have the server read that file
    // and its <a href> would be a link. The summary is plain text to every server.
    bool bodyMarkup = true;
    Toasts::OnResponse onResponse;
    std::map<int, uint> serverIdOf;
    std::map<uint, int> ownIdOf;
    std::map<uint, QString> payloadOf;
    // A server's signal can overtake the reply to our Notify: the reply is taken on a later turn
    // of the event loop. Such a click or close is kept until the reply names that id.
    std::set<uint> clickedEarly;
    std::set<uint> closedEarly;

    void forget(uint serverId) {
        auto own = ownIdOf.find(serverId);
        if (own != ownIdOf.end()) {
            serverIdOf.erase(own->second);
            ownIdOf.erase(own);
        }
        payloadOf.erase(serverId);
    }
};

// Ids of other programs' notifications come by too: only the newest few are kept.
void remember(std::set<uint> &early, uint serverId) {
    constexpr std::size_t kKept = 32;
    if (early.size() >= kKept) early.erase(early.begin());
    early.insert(serverId);
}

class SignalReceiver : public QObject {
    Q_OBJECT
public:
    explicit SignalReceiver(std::weak_ptr<State> state) : _state(std::move(state)) {}

public Q_SLOTS:
    void actionInvoked(uint serverId, const QString &action) {
        auto s = _state.lock();
        if (!s || action != kDefaultAction) return;
        auto payload = s->payloadOf.find(serverId);
        if (payload == s->payloadOf.end()) {
            remember(s->clickedEarly, serverId);
            return;
        }
        if (!s->onResponse) return;
        const QString text = payload->second;
        s->onResponse(text);
    }
    void notificationClosed(uint serverId, uint /*reason*/) {
        auto s = _state.lock();
        if (!s) return;
        if (!s->ownIdOf.count(serverId)) remember(s->closedEarly, serverId);
        s->forget(serverId);
    }

private:
    std::weak_ptr<State> _state;
};

class FreedesktopToasts : public Toasts {
public:
    explicit FreedesktopToasts(const QString &busAddress) : _s(std::make_shared<State>()) {
        if (busAddress.isEmpty()) {
            _s->bus = QDBusConnection::sessionBus();
        } else {
            _s->privateName = QStringLiteral("sarn-toasts-") + QUuid::createUuid().toString();
            _s->bus = QDBusConnection::connectToBus(busAddress, _s->privateName);
        }
    }
    ~FreedesktopToasts() override {
        _receiver.reset();
        if (!_s->privateName.isEmpty()) QDBusConnection::disconnectFromBus(_s->privateName);
    }

    QString platformName() const override { return QStringLiteral("linux"); }

    kit::Task<> init(ToastIdentity identity, OnResponse onResponse) override {
        auto s = _s;
        if (!s->bus.isConnected())
            throw kit::PlatformException("no_bus", "no D-Bus session bus to reach");
        s->appName = identity.appName;
        s->onResponse = std::move(onResponse);
        if (!_receiver) {
            _receiver = std::make_unique<SignalReceiver>(s);
            s->bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"),
                           _receiver.get(), SLOT(actionInvoked(uint, QString)));
            s->bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"),
                           _receiver.get(), SLOT(notificationClosed(uint, uint)));
        }
        // Fails (or starts an activatable server) when no notification server is there.
        auto info = call(s->bus, method(QStringLiteral("GetServerInformation")));
        co_await std::move(info);
        auto caps = call(s->bus, method(QStringLiteral("GetCapabilities")));
        const QDBusMessage reply = co_await std::move(caps);
        s->bodyMarkup =
            reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
    }

    kit::Task<> show(int id, QString title, QString body, QString payload, bool sound) override {
        auto s = _s;
        auto known = s->serverIdOf.find(id);
        const uint replaces = known == s->serverIdOf.end() ? 0u : known->second;
        QDBusMessage m = method(QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("suppress-sound"), !sound);
        m << s->appName << replaces << QString() << title
          << (s->bodyMarkup ? body.toHtmlEscaped() : body) << QStringList{kDefaultAction, QString()}
          << hints << kServerTimeout;
        auto pending = call(s->bus, m);
        const QDBusMessage reply = co_await std::move(pending);
        const uint serverId = reply.arguments().value(0).toUInt();
        if (replaces) s->forget(replaces);
        // The server may have given a new id instead of replacing: the old entry is gone then.
        if (auto older = s->serverIdOf.find(id); older != s->serverIdOf.end())
            s->forget(older->second);
        const bool clicked = s->clickedEarly.erase(serverId) > 0;
        if (!s->closedEarly.erase(serverId)) {
            s->serverIdOf[id] = serverId;
            s->ownIdOf[serverId] = id;
            s->payloadOf[serverId] = payload;
        }
        if (clicked && s->onResponse) s->onResponse(payload);
    }

    kit::Task<> cancel(int id) override {
        auto s = _s;
        auto known = s->serverIdOf.find(id);
        if (known == s->serverIdOf.end()) co_return;
        const uint serverId = known->second;
        s->forget(serverId);
        QDBusMessage m = method(QStringLiteral("CloseNotification"));
        m << serverId;
        auto pending = call(s->bus, m);
        co_await std::move(pending);
    }

    kit::Task<> cancelAll() override {
        auto s = _s;
        std::vector<uint> ids;
        for (const auto &[serverId, own] : s->ownIdOf)
            ids.push_back(serverId);
        for (uint serverId : ids) {
            s->forget(serverId);
            QDBusMessage m = method(QStringLiteral("CloseNotification"));
            m << serverId;
            auto pending = call(s->bus, m);
            co_await std::move(pending);
        }
    }

    kit::Task<int> activeCount() override { co_return static_cast<int>(_s->ownIdOf.size()); }

    // Freedesktop servers never start a program for a click.
    kit::Task<std::optional<QString>> launchPayload() override { co_return std::nullopt; }

    bool hasPackageIdentity() override { return false; }

    bool openSystemSettings() override { return false; }

private:
    std::shared_ptr<State> _s;
    std::unique_ptr<SignalReceiver> _receiver;
};

} // namespace

std::unique_ptr<Toasts> makeFreedesktopToasts(const QString &busAddress) {
    return std::make_unique<FreedesktopToasts>(busAddress);
}

std::unique_ptr<Toasts> makeSystemToasts() { return makeFreedesktopToasts(); }

} // namespace platform

#include "toasts_linux.moc"
