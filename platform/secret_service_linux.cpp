/*
 * Looks for the Secret Service name on the session bus; a missing bus or failed query counts as
 * unreachable.
 */
#include "platform/secret_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace platform {

bool keyringServiceReachable() {
    static const QString kName = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusConnectionInterface *iface = bus.interface();
    if (!iface) return false;
    if (iface->isServiceRegistered(kName).value()) return true;
    // An activatable service starts on first use, so having no owner yet is fine.
    const QDBusReply<QStringList> activatable = iface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kName);
}

} // namespace platform
