#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <vector>

namespace testing_support {

// A D-Bus session bus of the test's own: a dbus-daemon started on a fresh socket and stopped
// with this object.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    // Empty when the daemon could not be started.
    QString address() const { return _address; }

private:
    QProcess _daemon;
    QString _address;
};

// A freedesktop notification server (org.freedesktop.Notifications) on a bus: it keeps every
// notification until it is closed, and lets the test click one or close it as a user would.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Note {
        uint id;
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    // Registers on the bus at `busAddress`; `registered()` tells whether that worked.
    explicit FakeNotificationServer(const QString &busAddress);
    ~FakeNotificationServer() override;
    bool registered() const { return _registered; }

    // Every Notify call, in order.
    std::vector<Note> notes;
    // The notifications on screen by id.
    std::map<uint, Note> open;
    std::vector<uint> closeCalls;
    // What GetCapabilities answers.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"),
                             QStringLiteral("sound")};
    // Clicks each notification while it is being shown, so the click reaches the program before
    // the reply that names its id.
    bool clickOnNotify = false;

    // Invokes the default action of notification `id` and closes it, as a click does.
    void click(uint id);

public Q_SLOTS:
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);

private:
    QString _name;
    QDBusConnection _bus{QString()};
    bool _registered = false;
    uint _next = 1;
};

} // namespace testing_support
