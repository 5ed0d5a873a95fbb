#include "app/desktop/single_instance.h"

#include "kit/clock.h"
#include "kit/qt_await.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace sarn {

namespace {

QPointer<QTcpServer> &server() {
    static QPointer<QTcpServer> s;
    return s;
}

// Connects to the running instance on `port` and hands it "show". True once the line is out.
kit::Task<bool> tellRunning(quint16 port) {
    auto socket = std::make_shared<QTcpSocket>();
    kit::Completer<bool> done;
    QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(), [s = socket.get()] {
        s->write("show\n");
        s->flush();
    });
    QObject::connect(socket.get(), &QTcpSocket::bytesWritten, socket.get(),
                     [done]() mutable { done.complete(true); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(),
                     [done](QAbstractSocket::SocketError) mutable { done.complete(false); });
    auto timer = kit::Clock::I().oneShot(SingleInstance::kConnectMs,
                                         [done]() mutable { done.complete(false); });
    socket->connectToHost(QHostAddress::LocalHost, port);
    auto outcome = kit::fromLoop(done);
    const bool told = co_await std::move(outcome);
    socket->disconnectFromHost();
    co_return told;
}

bool listen(const QString &path, std::function<void()> onShow) {
    auto *s = new QTcpServer();
    if (!s->listen(QHostAddress::LocalHost, 0)) {
        delete s;
        return false;
    }
    QObject::connect(s, &QTcpServer::newConnection, s, [s, onShow] {
        while (QTcpSocket *c = s->nextPendingConnection()) {
            QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
            QObject::connect(c, &QTcpSocket::readyRead, c, [c, onShow] {
                while (c->canReadLine()) {
                    const QString line = QString::fromUtf8(c->readLine()).trimmed();
                    if (line == QLatin1String("show") && onShow) onShow();
                }
            });
        }
    });
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QByteArray::number(s->serverPort()));
    server() = s;
    return true;
}

} // namespace

QString SingleInstance::lockPath() {
    return QDir(platform::Paths::applicationSupport()).filePath(QLatin1String(kLockName));
}

kit::Task<bool> SingleInstance::acquire(std::function<void()> onShow) {
    const QString path = lockPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const uint port = QString::fromUtf8(f.readAll()).trimmed().toUInt(&ok);
        f.close();
        if (ok && port > 0 && port <= 65535) {
            auto tell = tellRunning(static_cast<quint16>(port));
            const bool told = co_await std::move(tell);
            if (told) co_return false;
        }
        // A stale lock of an instance that is gone.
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
    QFile::remove(lockPath());
    co_return;
}

} // namespace sarn
