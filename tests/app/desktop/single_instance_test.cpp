/*
 * Tests that a later start gives way to the copy already running. The holder keeps a system lock
 * on a file and writes its port and a secret there; a later start reads them, connects and sends
 * "show", a nonce and a proof, and the holder answers with a proof of its own. The system lock
 * decides who holds, not the text: text in a file that nobody has locked is replaced. acquire()
 * ends with true for the holder and false for a start that gave way. Small servers play the other
 * side, and the last tests start a real second process.
 */
#include "app/desktop/single_instance.h"
#include "kit/task.h"
#include "platform/file_lock.h"
#include "testing/fake_clock.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using sarn::SingleInstance;
using testing_support::runLoopUntil;
using testing_support::runTask;

// Well formed for parseLock, so a lock that carries it is not turned down for its form.
const QByteArray kSecret(64, 'a');

// Writes without taking the system lock, so the file looks like one left by a holder that is gone.
void writeLock(const QByteArray &text) {
    QFile f(SingleInstance::lockPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Empty both for a missing file and for text that is not a lock, so a value rules out both.
std::optional<SingleInstance::Lock> readLock() {
    QFile f(SingleInstance::lockPath());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return SingleInstance::parseLock(f.readAll());
}

// A program that is not this one, listening on a loopback port: it accepts and then does what
// `behaviour` says with each connection.
class UnrelatedListener {
public:
    enum class Behaviour { silent, echo, hangUp };
    explicit UnrelatedListener(Behaviour behaviour) {
        // Port 0 lets the system pick a free one, which port() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, behaviour] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *c = server.nextPendingConnection()) {
                ++accepted;
                if (behaviour == Behaviour::hangUp) c->disconnectFromHost();
                if (behaviour == Behaviour::echo)
                    QObject::connect(c, &QTcpSocket::readyRead, c, [c] { c->write(c->readAll()); });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
    int accepted = 0;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // Each test starts without a file from an earlier one, and release() gives back what this
    // process holds, so the next test can acquire again.
    void SetUp() override { QFile::remove(SingleInstance::lockPath()); }
    void TearDown() override { runTask(SingleInstance::release()); }
};

TEST(SingleInstanceLock, OnlyTheProgramsOwnFormIsALock) {
    const QByteArray secret(64, 'f');
    // The port must lie from 1 to 65535 and the secret must have exactly 64 characters, with lower
    // case f accepted and upper case F not. Blanks around the text are ignored, but a third word
    // is not. 65536 is the first number past the range.
    const struct {
        QByteArray text;
        bool lock;
    } cases[] = {
        {"4321 " + secret, true},
        {"  4321 " + secret + "\n", true},
        {"4321", false}, // a bare port: anyone could have written it
        {"0 " + secret, false},
        {"65536 " + secret, false},
        {"port " + secret, false},
        {"4321 " + QByteArray(64, 'F'), false},
        {"4321 " + QByteArray(63, 'f'), false},
        {"4321 " + secret + " x", false},
        {"", false},
    };
    for (const auto &c : cases) {
        const auto lock = SingleInstance::parseLock(c.text);
        EXPECT_EQ(lock.has_value(), c.lock) << c.text.constData();
        if (lock) {
            EXPECT_EQ(lock->port, 4321);
        }
    }
}

TEST_F(SingleInstanceTest, ASecondAcquireShowsTheFirstAndTheLockIsPrivate) {
    int shown = 0;
    EXPECT_TRUE(runTask(SingleInstance::acquire([&] { ++shown; })));
    const auto lock = readLock();
    ASSERT_TRUE(lock.has_value());
    // Whoever can read the secret can build a valid proof, so the file is open to its owner alone.
    // Qt reports the rights of the owner and of the current user separately; here they are the
    // same user, so both pairs appear.
    EXPECT_EQ(QFile::permissions(SingleInstance::lockPath()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);

    // Not awaited at once: the first instance answers from this same event loop, so the loop has
    // to run while the second start waits.
    kit::SharedFuture<bool> second(SingleInstance::acquire([] {}));
    ASSERT_TRUE(runLoopUntil([&] { return second.isCompleted() && shown == 1; }));
    EXPECT_FALSE(runTask(second.get()));
    EXPECT_EQ(readLock()->port, lock->port) << "the lock stays the first's";

    runTask(SingleInstance::release());
    EXPECT_FALSE(QFile::exists(SingleInstance::lockPath()));
}

TEST_F(SingleInstanceTest, AStaleOrForeignLockIsTakenOver) {
    const struct {
        const char *what;
        std::optional<UnrelatedListener::Behaviour> listener;
        bool withSecret;
    } cases[] = {
        {"port refused", std::nullopt, true},
        {"echoing listener", UnrelatedListener::Behaviour::echo, true},
        {"listener that hangs up", UnrelatedListener::Behaviour::hangUp, true},
        {"bare port of a listener", UnrelatedListener::Behaviour::echo, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<UnrelatedListener> other;
        quint16 port = testing_support::LoopbackServer::closedPort();
        // Without a listener the port stays one that nothing listens on, so a connection is
        // refused.
        if (c.listener) {
            other = std::make_unique<UnrelatedListener>(*c.listener);
            port = other->port();
        }
        // No row locks the file, so the start must win in each, whatever the text says.
        writeLock(QByteArray::number(port) + (c.withSecret ? " " + kSecret : QByteArray()));
        kit::SharedFuture<bool> start(SingleInstance::acquire([] {}));
        ASSERT_TRUE(runLoopUntil([&] { return start.isCompleted(); }, 10'000));
        EXPECT_TRUE(runTask(start.get()));
        const auto lock = readLock();
        ASSERT_TRUE(lock.has_value());
        EXPECT_NE(lock->port, port);
        EXPECT_NE(lock->secret, kSecret);
        runTask(SingleInstance::release());
    }
}

// A running instance that is busy for longer than a start waits for its proof still runs: the
// start asks it to show itself and ends, and the lock stays with it.
TEST_F(SingleInstanceTest, AHeldLockIsNeverTakenOverHoweverSlowItsHolder) {
    testing_support::FakeClock clock;
    UnrelatedListener silent(UnrelatedListener::Behaviour::silent);
    // The test holds the lock through its own handle, and acquire() meets it as it would another
    // process's.
    platform::FileLock holder(SingleInstance::lockPath());
    ASSERT_EQ(holder.tryLock(), platform::FileLock::Outcome::held);
    const QByteArray text = QByteArray::number(silent.port()) + " " + kSecret;
    ASSERT_TRUE(holder.write(text));

    kit::SharedFuture<bool> start(SingleInstance::acquire([] {}));
    // The connection is real and needs the event loop, while the wait for an answer runs on the
    // fake clock. The clock moves only once the connection is in, so the limit is measured to the
    // millisecond: still waiting at kConnectMs - 1, ended at kConnectMs.
    ASSERT_TRUE(runLoopUntil([&] { return silent.accepted == 1; }));
    clock.advance(SingleInstance::kConnectMs - 1);
    EXPECT_FALSE(start.isCompleted());
    clock.advance(1);
    ASSERT_TRUE(runLoopUntil([&] { return start.isCompleted(); }));
    EXPECT_FALSE(runTask(start.get())) << "a second copy would run on the same profile";
    QFile f(SingleInstance::lockPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), text);
}

// A running instance of another process, as far as its show server goes: it answers a request
// that carries the proof of `secret` with its own proof.
class HolderServer {
public:
    explicit HolderServer(QByteArray secret) {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, secret] {
            while (QTcpSocket *c = server.nextPendingConnection()) {
                QObject::connect(c, &QTcpSocket::readyRead, c, [this, c, secret] {
                    // Data can arrive in pieces; without a full line, wait for the next signal.
                    if (!c->canReadLine()) return;
                    const QList<QByteArray> parts = c->readLine().trimmed().split(' ');
                    if (parts.size() != 3 ||
                        parts[2] != SingleInstance::proof(secret, "show " + parts[1]))
                        return;
                    ++shows;
                    // The proof covers "shown" here and "show" in the request, so a request's
                    // proof sent straight back does not count as an answer.
                    c->write(SingleInstance::proof(secret, "shown " + parts[1]) + '\n');
                });
            }
        });
    }
    QTcpServer server;
    int shows = 0;
};

// In the moment after the holder took the lock its port is not written yet: a start reads the
// file again until the port is there, and reaches the holder then.
TEST_F(SingleInstanceTest, AHolderWhosePortComesLateIsReachedWhenItComes) {
    testing_support::FakeClock clock;
    HolderServer running(kSecret);
    platform::FileLock holder(SingleInstance::lockPath());
    ASSERT_EQ(holder.tryLock(), platform::FileLock::Outcome::held);

    kit::SharedFuture<bool> start(SingleInstance::acquire([] {}));
    // Each round lets one retry delay pass and then runs the events it caused. The file is still
    // empty, and the start must keep waiting instead of giving up or taking over.
    for (int i = 0; i < 3; ++i) {
        clock.advance(SingleInstance::kRetryMs);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(start.isCompleted()) << "an empty lock of a live holder is no free lock";
    ASSERT_TRUE(holder.write(QByteArray::number(running.server.serverPort()) + " " + kSecret));
    clock.advance(SingleInstance::kRetryMs);
    ASSERT_TRUE(runLoopUntil([&] { return start.isCompleted(); }));
    EXPECT_FALSE(runTask(start.get()));
    EXPECT_EQ(running.shows, 1);
}

TEST_F(SingleInstanceTest, ARequestWithoutTheSecretShowsNothing) {
    int shown = 0;
    ASSERT_TRUE(runTask(SingleInstance::acquire([&] { ++shown; })));
    const auto lock = readLock();
    ASSERT_TRUE(lock.has_value());
    const QByteArray nonce = "0123456789abcdef";
    const QByteArray good =
        "show " + nonce + " " + SingleInstance::proof(lock->secret, "show " + nonce) + "\n";
    // mid(6) drops "show 0", so "show 1" in front turns nonce 0123456789abcdef into
    // 1123456789abcdef while the proof still belongs to the first. left(7) cuts after "show 01",
    // in the middle of the nonce. The endless line has no line break and passes kMaxLine by 10, so
    // its length alone must end the connection.
    const struct {
        const char *what;
        QList<QByteArray> chunks;
        int shows;
    } cases[] = {
        {"plain show", {"show\n"}, 0},
        {"wrong proof",
         {"show " + nonce + " " + SingleInstance::proof(kSecret, "show " + nonce) + "\n"},
         0},
        {"proof of another nonce", {"show 1" + good.mid(6)}, 0},
        {"endless line", {QByteArray(SingleInstance::kMaxLine + 10, 's')}, 0},
        {"good request", {good}, 1},
        {"good request in two pieces", {good.left(7), good.mid(7)}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        shown = 0;
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, lock->port);
        ASSERT_TRUE(runLoopUntil([&] { return peer.state() == QTcpSocket::ConnectedState; }));
        for (const auto &chunk : c.chunks) {
            peer.write(chunk);
            peer.flush();
            // Letting the loop run until the piece is sent gives the instance a chance to see it
            // alone before the next one.
            runLoopUntil([&] { return peer.bytesToWrite() == 0; });
        }
        if (c.shows == 0) {
            // The running instance hangs up on anything it cannot verify.
            EXPECT_TRUE(
                runLoopUntil([&] { return peer.state() == QTcpSocket::UnconnectedState; }, 5'000));
            EXPECT_EQ(peer.readAll(), QByteArray());
        } else {
            ASSERT_TRUE(runLoopUntil([&] { return peer.canReadLine(); }, 5'000));
            EXPECT_EQ(peer.readLine().trimmed(),
                      SingleInstance::proof(lock->secret, "shown " + nonce));
        }
        EXPECT_EQ(shown, c.shows);
    }
}

// Two processes: the test holds the lock and the probe is the later start.
class SingleInstanceProcesses : public SingleInstanceTest {
protected:
    struct Outcome {
        int exitCode = -1;
        QByteArray out;
    };
    Outcome startSecond() {
        QProcess probe;
        probe.start(QStringLiteral(SARN_INSTANCE_PROBE), {});
        // Waits in the event loop, not in waitForFinished(), because the first instance in this
        // process must be able to answer the probe meanwhile.
        EXPECT_TRUE(runLoopUntil([&] { return probe.state() == QProcess::NotRunning; }, 30'000));
        return {probe.exitCode(), probe.readAllStandardOutput().trimmed()};
    }
};

TEST_F(SingleInstanceProcesses, TheSecondStartShowsTheFirstAndEndsWithZero) {
    int shown = 0;
    ASSERT_TRUE(runTask(SingleInstance::acquire([&] { ++shown; })));
    const Outcome second = startSecond();
    // The probe ends with 0 and prints "shown" when it reached a holder; it ends with 10 and
    // prints "holder" when it took the lock itself.
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "shown");
    EXPECT_EQ(shown, 1);
}

TEST_F(SingleInstanceProcesses, AStaleLockNamingAnUnrelatedListenerDoesNotStopTheStart) {
    UnrelatedListener other(UnrelatedListener::Behaviour::echo);
    writeLock(QByteArray::number(other.port()) + " " + kSecret);
    const Outcome second = startSecond();
    EXPECT_EQ(second.exitCode, 10);
    EXPECT_EQ(second.out, "holder");
    EXPECT_EQ(other.accepted, 0) << "a lock that nobody holds names nobody";
    const auto lock = readLock();
    ASSERT_TRUE(lock.has_value());
    EXPECT_NE(lock->port, other.port());
}

// The holder ended without releasing (a crash, a kill): the system freed its lock, and the next
// start takes it over although the file still names the ended holder's port.
TEST_F(SingleInstanceProcesses, TheLockOfAnEndedHolderIsFree) {
    const Outcome first = startSecond();
    ASSERT_EQ(first.exitCode, 10) << "the probe held the lock";
    const auto left = readLock();
    ASSERT_TRUE(left.has_value()) << "the ended holder's text stays";
    EXPECT_TRUE(runTask(SingleInstance::acquire([] {})));
    const auto now = readLock();
    ASSERT_TRUE(now.has_value());
    // A new holder makes a new secret, so a proof built from the old text no longer fits.
    EXPECT_NE(now->secret, left->secret);
    const Outcome later = startSecond();
    EXPECT_EQ(later.exitCode, 0) << "this process holds it now";
}

} // namespace
