// The local service stack: the account server, the IM gateway and REST API and the side server
// on 127.0.0.1, for running the app on one machine.
//
//   sarn_localstack_server [--port N] [--data-dir DIR] [--reset]

#include "localstack/server/server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

#ifndef SARN_LOCAL_STACK_PORT
// The guard lets the build define another default port, and --port replaces either one at run
// time.
#define SARN_LOCAL_STACK_PORT 18620
#endif
#ifndef SARN_LOCAL_VERIFY_CODE
#define SARN_LOCAL_VERIFY_CODE ""
#endif

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Set before the options are built, because the default of --data-dir comes from
    // AppDataLocation, whose path contains the application name.
    QCoreApplication::setApplicationName(QStringLiteral("sarn-localstack"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sarn Me local service stack"));
    parser.addHelpOption();
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."),
                            QStringLiteral("port"), QString::number(SARN_LOCAL_STACK_PORT));
    QCommandLineOption dataDir(
        QStringLiteral("data-dir"), QStringLiteral("Folder of the database and files."),
        QStringLiteral("dir"), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QCommandLineOption reset(QStringLiteral("reset"),
                             QStringLiteral("Delete all data and seed the demo organisation."));
    parser.addOptions({port, dataDir, reset});
    // Prints the help or an error and exits by itself on --help or an unknown option, so the code
    // below sees only options that parsed.
    parser.process(app);

    bool portOk = false;
    // toUInt clears portOk for text that is no number or is negative. The range test must come
    // before the quint16 cast below, which would wrap silently: 70000 would become 4464. Port 0
    // passes the check.
    const uint portValue = parser.value(port).toUInt(&portOk);
    if (!portOk || portValue > 65535) {
        std::fprintf(stderr, "localstack: bad port\n");
        return 2;
    }
    localstack::ServerOptions options;
    options.dataDir = parser.value(dataDir);
    options.port = quint16(portValue);
    options.reset = parser.isSet(reset);
    options.verifyCode = QStringLiteral(SARN_LOCAL_VERIFY_CODE);
    localstack::LocalServer server(options);
    // A failed start ends the process with status 1, while a bad port ends it with 2, so a calling
    // script can tell them apart.
    try {
        server.start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "localstack: %s\n", e.what());
        return 1;
    }
    if (!server.seededPassword().isEmpty())
        std::printf("localstack: seeded the demo organisation; password of every demo user: %s "
                    "(also in %s/%s)\n",
                    server.seededPassword().toUtf8().constData(),
                    options.dataDir.toLocal8Bit().constData(),
                    localstack::LocalServer::kDemoPasswordFile);
    std::printf("localstack: listening on %s (data in %s)\n", server.baseUrl().toUtf8().constData(),
                options.dataDir.toLocal8Bit().constData());
    // Piped stdout is normally buffered in blocks, and exec() blocks until the application quits.
    // Without the flush, a parent process waiting for the lines above might not see them while the
    // server runs.
    std::fflush(stdout);
    return app.exec();
}
