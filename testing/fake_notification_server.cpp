/*
 * Runs a private D-Bus daemon and answers notification calls on it. `Notify` logs every call and
 * keeps the shown ones in `open`, from which `CloseNotification` and `click` remove them, emitting
 * the signals a client listens for. The bus must outlive the servers connected to it.
 */
#include "fake_notification_server.h"

#include <QUuid>

namespace testing_support {

namespace {
// Reasons of NotificationClosed.
constexpr uint kDismissedByUser = 2;
constexpr uint kClosedByCall = 3;
} // namespace

PrivateBus::PrivateBus() {
    _daemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!_daemon.waitForStarted(5000)) return;
    // The daemon prints its address once it listens.
    while (!_daemon.canReadLine() && _daemon.waitForReadyRead(5000)) {
    }
    // If the daemon exits or stays quiet for five seconds, no line is read and the address stays
    // empty.
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    _daemon.kill();
    // Waits for the exit so that the process is not still running when its QProcess is destroyed.
    _daemon.waitForFinished(5000);
}

// Qt shares connections by name, so a fresh UUID gives each server its own connection.
FakeNotificationServer::FakeNotificationServer(const QString &busAddress)
    : _name(QStringLiteral("fake-notifications-") + QUuid::createUuid().toString()),
      _bus(QDBusConnection::connectToBus(busAddress, _name)) {
    // The object is exported before the service name is claimed, so a client that sees the name
    // can already call it.
    _registered =
        _bus.isConnected() &&
        _bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
        _bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer() {
    _bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(_name);
}

QStringList FakeNotificationServer::GetCapabilities() { return capabilities; }

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version,
                                                     QString &specVersion) {
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &,
                                    const QString &summary, const QString &body,
                                    const QStringList &actions, const QVariantMap &hints, int) {
    // An id is reused only while its notification is open. The first call gets 1, replacing 1
    // keeps 1, and replacing it after it closed gives 2.
    const uint id = replacesId && open.count(replacesId) ? replacesId : _next++;
    Note n{id, appName, replacesId, summary, body, actions, hints};
    notes.push_back(n);
    open[id] = n;
    // The signals leave before the reply does.
    if (clickOnNotify) click(id);
    return id;
}

void FakeNotificationServer::CloseNotification(uint id) {
    closeCalls.push_back(id);
    // An id that is not open is logged but emits nothing.
    if (open.erase(id)) Q_EMIT NotificationClosed(id, kClosedByCall);
}

void FakeNotificationServer::click(uint id) {
    Q_EMIT ActionInvoked(id, QStringLiteral("default"));
    if (open.erase(id)) Q_EMIT NotificationClosed(id, kDismissedByUser);
}

} // namespace testing_support
