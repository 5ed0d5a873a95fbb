#include "app/desktop/single_instance.h"

#include "kit/clock.h"
#include "kit/qt_await.h"
#include "platform/file_lock.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace sarn {

namespace {

constexpr int kSecretBytes = 32;
constexpr int kNonceBytes = 16;

QPointer<QTcpServer> &server() {
    static QPointer<QTcpServer> s;
    return s;
}

// The held lock, for the life of the process (or until release).
std::unique_ptr<platform::FileLock> &held() {
    static std::unique_ptr<platform::FileLock> lock;
    return lock;
}

QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toHex();
}

// Compares without stopping at the first difference, so the time taken tells nothing of where
// a forged proof went wrong.
bool sameBytes(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Asks the instance named by `lock` to show itself, waiting at most `waitMs`. True only when it
// proved that it knows the lock's secret.
kit::Task<bool> tellRunning(SingleInstance::Lock lock, std::int64_t waitMs) {
    auto socket = std::make_shared<QTcpSocket>();
    const QByteArray nonce = randomHex(kNonceBytes);
    const QByteArray request = "show " + nonce;
    const QByteArray expected = SingleInstance::proof(lock.secret, "shown " + nonce);
    kit::Completer<bool> done;
    QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(),
                     [s = socket.get(), request, secret = lock.secret] {
                         s->write(request + ' ' + SingleInstance::proof(secret, request) + '\n');
                         s->flush();
                     });
    QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(),
                     [s = socket.get(), expected, done]() mutable {
                         if (s->canReadLine())
                             done.complete(sameBytes(s->readLine().trimmed(), expected));
                         else if (s->bytesAvailable() > SingleInstance::kMaxLine)
                             done.complete(false);
                     });
    QObject::connect(socket.get(), &QTcpSocket::disconnected, socket.get(),
                     [done]() mutable { done.complete(false); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(),
                     [done](QAbstractSocket::SocketError) mutable { done.complete(false); });
    auto timer = kit::Clock::I().oneShot(waitMs, [done]() mutable { done.complete(false); });
    socket->connectToHost(QHostAddress::LocalHost, lock.port);
    auto outcome = kit::fromLoop(done);
    const bool told = co_await std::move(outcome);
    socket->abort();
    co_return told;
}

// Answers one request line; false when the line is no valid request.
bool answer(QTcpSocket &peer, const QByteArray &secret, const QByteArray &line,
            const std::function<void()> &onShow) {
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 3 || parts[0] != "show" || parts[1].isEmpty()) return false;
    const QByteArray request = parts[0] + ' ' + parts[1];
    if (!sameBytes(parts[2], SingleInstance::proof(secret, request))) return false;
    peer.write(SingleInstance::proof(secret, "shown " + parts[1]) + '\n');
    if (onShow) onShow();
    return true;
}

std::optional<SingleInstance::Lock> readLock(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return SingleInstance::parseLock(f.read(SingleInstance::kMaxLine));
}

// The running instance holds the lock: asks it to show itself until it proves that it did or
// kConnectMs have passed. Its text may not be written yet, or its server not listening yet, in
// the moment after it took the lock; both are read and tried again.
kit::Task<bool> tellHolder(QString path) {
    auto &clock = kit::Clock::I();
    const std::int64_t deadline = clock.monotonic() + SingleInstance::kConnectMs;
    for (;;) {
        if (const auto lock = readLock(path)) {
            auto tell = tellRunning(*lock, deadline - clock.monotonic());
            if (co_await std::move(tell)) co_return true;
        }
        const std::int64_t left = deadline - clock.monotonic();
        if (left <= 0) co_return false;
        auto pause = clock.delay(std::min(SingleInstance::kRetryMs, left));
        co_await std::move(pause);
    }
}

// Starts the show server and writes its port and secret into the held lock file.
void listen(platform::FileLock &lock, std::function<void()> onShow) {
    auto *s = new QTcpServer();
    if (!s->listen(QHostAddress::LocalHost, 0)) {
        delete s;
        // Nothing to reach: no text of an earlier holder may stay for a later start to try.
        lock.write({});
        return;
    }
    const QByteArray secret = randomHex(kSecretBytes);
    QObject::connect(s, &QTcpServer::newConnection, s, [s, secret, onShow] {
        while (QTcpSocket *c = s->nextPendingConnection()) {
            QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
            QObject::connect(c, &QTcpSocket::readyRead, c, [c, secret, onShow] {
                while (c->canReadLine()) {
                    if (!answer(*c, secret, c->readLine(), onShow)) {
                        c->abort();
                        return;
                    }
                }
                if (c->bytesAvailable() > SingleInstance::kMaxLine) c->abort();
            });
        }
    });
    server() = s;
    lock.write(QByteArray::number(s->serverPort()) + ' ' + secret);
}

} // namespace

QString SingleInstance::lockPath() {
    return QDir(platform::Paths::applicationSupport()).filePath(QLatin1String(kLockName));
}

std::optional<SingleInstance::Lock> SingleInstance::parseLock(const QByteArray &text) {
    const QList<QByteArray> parts = text.trimmed().split(' ');
    if (parts.size() != 2) return std::nullopt;
    bool ok = false;
    const uint port = parts[0].toUInt(&ok);
    if (!ok || port == 0 || port > 65535) return std::nullopt;
    if (parts[1].size() != kSecretBytes * 2) return std::nullopt;
    for (const char c : parts[1]) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return Lock{static_cast<quint16>(port), parts[1]};
}

QByteArray SingleInstance::proof(const QByteArray &secret, const QByteArray &message) {
    return QMessageAuthenticationCode::hash(message, secret, QCryptographicHash::Sha256).toHex();
}

kit::Task<bool> SingleInstance::acquire(std::function<void()> onShow) {
    QString path;
    try {
        path = lockPath();
    } catch (const std::exception &) {
        // No folder for the lock: run without one.
        co_return true;
    }
    auto lock = std::make_unique<platform::FileLock>(path);
    switch (lock->tryLock()) {
    case platform::FileLock::Outcome::failed:
        // The system cannot lock it: run without one.
        co_return true;
    case platform::FileLock::Outcome::held:
        // Whatever the file held before was a holder's that is gone.
        listen(*lock, std::move(onShow));
        held() = std::move(lock);
        co_return true;
    case platform::FileLock::Outcome::busy:
        break;
    }
    auto tell = tellHolder(path);
    co_await std::move(tell);
    co_return false;
}

kit::Task<> SingleInstance::release() {
    if (auto *s = server().data()) {
        s->close();
        s->deleteLater();
    }
    server() = nullptr;
    if (auto lock = std::move(held())) {
        // Deleted before the lock is freed: a start in between finds the file gone from its
        // path and takes the new one.
        QFile::remove(lock->path());
        lock->unlock();
    }
    co_return;
}

} // namespace sarn
