// The local room server: signalling and selective forwarding of media for calls on this machine.
//
//   sarn_localstack_rooms [--port N] [--data-dir DIR]
//
// It shares the access-token secret of the local server's data folder, so the tokens that the
// side server's call routes mint open its rooms.

#include "localstack/common/room_token.h"
#include "localstack/rooms/media_hub.h"
#include "localstack/rooms/room_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#ifndef SARN_LOCAL_STACK_PORT
#define SARN_LOCAL_STACK_PORT 18620
#endif

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sarn-localstack"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sarn Me local room server"));
    parser.addHelpOption();
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."),
                            QStringLiteral("port"), QString::number(SARN_LOCAL_STACK_PORT + 1));
    QCommandLineOption dataDir(
        QStringLiteral("data-dir"), QStringLiteral("Folder of the access-token secret."),
        QStringLiteral("dir"), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    parser.addOptions({port, dataDir});
    parser.process(app);

    bool portOk = false;
    const uint portValue = parser.value(port).toUInt(&portOk);
    if (!portOk || portValue > 65535) {
        std::fprintf(stderr, "rooms: bad port\n");
        return 2;
    }
    try {
        localstack::rooms::MediaHub media;
        localstack::rooms::RoomServerOptions options;
        options.port = quint16(portValue);
        options.secret = localstack::loadOrCreateRoomSecret(parser.value(dataDir));
        localstack::rooms::RoomServer server(options, media.factory());
        server.start();

        // SIGTERM and Ctrl+C end the rooms first, so that clients are told.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
            auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
            QObject::connect(notifier, &QSocketNotifier::activated, &app,
                             [&app, &server, notifier] {
                                 char c = 0;
                                 [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
                                 notifier->setEnabled(false);
                                 server.shutdown();
                                 // The leaves go out before the sockets close.
                                 QTimer::singleShot(200, &app, &QCoreApplication::quit);
                             });
            std::signal(SIGTERM, onSignal);
            std::signal(SIGINT, onSignal);
        }
        std::printf("rooms: listening on ws://127.0.0.1:%u\n", unsigned(server.port()));
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "rooms: %s\n", e.what());
        return 1;
    }
}
