#include "host/src/launcher_badge.h"
#include "host/src/taskbar_channel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace wirrel {

namespace {

// The launcher-entry signal that docks and task bars listen for; it names the program by its
// desktop entry, the file installed with it.
constexpr char kEntryUri[] = "application://sarn-me.desktop";
constexpr char kObjectPath[] = "/com/sarnme/launcherentry";
constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";

} // namespace

bool sendLauncherCount(QDBusConnection &bus, std::int32_t count) {
    if (!bus.isConnected()) return false;
    QDBusMessage update =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                   QString::fromLatin1(kInterface), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(count > 0 ? count : 0));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    update << QString::fromLatin1(kEntryUri) << properties;
    // A signal nobody listens for is dropped by the bus: no dock, no badge, no error.
    return bus.send(update);
}

BadgeSink desktopBadgeSink(std::uintptr_t) {
    return [](std::int32_t count) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return sendLauncherCount(bus, count);
    };
}

} // namespace wirrel
