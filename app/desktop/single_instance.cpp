#include "app/desktop/single_instance.h"

#include "kit/clock.h"
#include "kit/qt_await.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace sarn {

namespace {

constexpr int kSecretBytes = 32;
constexpr int kNonceBytes = 16;

QPointer<QTcpServer> &server() {
    static QPointer<QTcpServer> s;
    return s;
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

// Asks the instance named by `lock` to show itself. True only when it proved that it knows the
// lock's secret.
kit::Task<bool> tellRunning(SingleInstance::Lock lock) {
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
    auto timer = kit::Clock::I().oneShot(SingleInstance::kConnectMs,
                                         [done]() mutable { done.complete(false); });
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

bool writeLock(const QString &path, quint16 port, const QByteArray &secret) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QByteArray::number(port) + ' ' + secret);
    return f.commit();
}

void listen(const QString &path, std::function<void()> onShow) {
    auto *s = new QTcpServer();
    if (!s->listen(QHostAddress::LocalHost, 0)) {
        delete s;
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
    writeLock(path, s->serverPort(), secret);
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
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const auto lock = parseLock(f.read(kMaxLine));
        f.close();
        if (lock) {
            auto tell = tellRunning(*lock);
            const bool told = co_await std::move(tell);
            if (told) co_return false;
        }
        // A stale lock, or one that is not this program's: taken over.
    }
    listen(path, std::move(onShow));
    co_return true;
}

kit::Task<> SingleInstance::release() {
    if (auto *s = server().data()) {
        s->close();
        s->deleteLater();
    }
    server() = nullptr;
    try {
        QFile::remove(lockPath());
    } catch (const std::exception &) {
    }
    co_return;
}

} // namespace sarn
