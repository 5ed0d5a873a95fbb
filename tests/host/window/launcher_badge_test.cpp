/*
 * Checks that a badge count travels over D-Bus to a listening dock. The fixture starts its own bus
 * daemon, connects "dock" to the address it prints and subscribes before the test sends from a
 * second connection, "app". Arriving signals are collected in updates, which the test reads after
 * the event loop has delivered them. A separate test covers a connection that never opened.
 */
#include "host/src/launcher_badge.h"
#include "testing/loopback_server.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A private session bus for the test, and a dock listening on it.
class LauncherBadgeTest : public QObject, public ::testing::Test {
    Q_OBJECT
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        ASSERT_FALSE(daemon.isEmpty()) << "dbus-daemon is installed by scripts/install-deps";
        // --nofork keeps the daemon a direct child, so kill() in TearDown() reaches it.
        // --print-address gives the line that SetUp() waits for and connects with.
        bus.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address"});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(testing_support::runLoopUntil([&] { return bus.canReadLine(); }, 10'000));
        address = QString::fromUtf8(bus.readLine().trimmed());
        dock = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "dock"));
        ASSERT_TRUE(dock->isConnected());
        // Empty service and path accept the signal from any sender and object. The bus does not
        // store signals for late subscribers, so this must come before sending.
        ASSERT_TRUE(dock->connect({}, {}, "com.canonical.Unity.LauncherEntry", "Update", this,
                                  SLOT(onUpdate(QString, QVariantMap))));
    }
    void TearDown() override {
        // The connection closes only when no handle refers to it, so this one goes before the
        // disconnect by name.
        dock.reset();
        QDBusConnection::disconnectFromBus("dock");
        QDBusConnection::disconnectFromBus("app");
        bus.kill();
        bus.waitForFinished();
    }

    struct Update {
        QString app;
        qint64 count;
        bool visible;
    };
    QProcess bus;
    QString address;
    std::unique_ptr<QDBusConnection> dock;
    std::vector<Update> updates;

private Q_SLOTS:
    void onUpdate(const QString &app, const QVariantMap &properties) {
        updates.push_back({app, properties.value("count").toLongLong(),
                           properties.value("count-visible").toBool()});
    }
};

TEST_F(LauncherBadgeTest, TheCountReachesADockOnTheSessionBus) {
    QDBusConnection app = QDBusConnection::connectToBus(address, "app");
    for (const int count : {3, 120, 0, -3})
        EXPECT_TRUE(wirrel::sendLauncherCount(app, count));
    // Stops the test before the loop below could index past the updates that arrived.
    ASSERT_TRUE(testing_support::runLoopUntil([&] { return updates.size() == 4; }, 10'000));
    // Zero and less both hide the badge, and a negative count is sent as 0: -3 arrives as {0,
    // false}.
    const struct {
        qint64 count;
        bool visible;
    } expected[] = {{3, true}, {120, true}, {0, false}, {0, false}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(updates[i].app, "application://sarn-me.desktop");
        EXPECT_EQ(updates[i].count, expected[i].count) << i;
        EXPECT_EQ(updates[i].visible, expected[i].visible) << i;
    }
}

TEST(LauncherBadge, NoBusIsAFailure) {
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none");
    EXPECT_FALSE(wirrel::sendLauncherCount(none, 3));
    QDBusConnection::disconnectFromBus("none");
}

} // namespace

#include "launcher_badge_test.moc"
