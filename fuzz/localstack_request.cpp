// The local server's handling of one HTTP request, from the head the connection watch reads to
// the routes: path segments, query, headers, token and JSON body, over a seeded database.
//
// The input is a request as it travels: "METHOD /path?query HTTP/1.1", header lines, a blank
// line and the body. A bearer token "@" stands for a valid token of a demo user, which a fuzzer
// could never guess.

#include "localstack/server/server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <cstdint>
#include <map>
#include <memory>

namespace {

localstack::LocalServer &server() {
    static int argc = 1;
    static char name[] = "localstack_request";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static std::unique_ptr<localstack::LocalServer> s = [] {
        localstack::ServerOptions o;
        o.dataDir = dir.path();
        o.verifyCode = QStringLiteral("135790");
        auto made = std::make_unique<localstack::LocalServer>(o);
        made->start();
        return made;
    }();
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    localstack::LocalServer &s = server();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype end = input.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? input : input.left(end);
    const QByteArray body = end < 0 ? QByteArray() : input.mid(end + 4);
    (void)localstack::HttpFront::announcedLength(head);

    QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QByteArray method = requestLine.value(0);
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    std::map<QByteArray, QByteArray> headers;
    const QString user = QStringLiteral("10001");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (value == "Bearer @" || value == "@")
            value.replace('@', s.tokens()
                                   .issue(user, s.im().tokenGeneration(user),
                                          QDateTime::currentMSecsSinceEpoch())
                                   .toLatin1());
        headers[lines[i].left(colon).trimmed().toLower()] = value;
    }
    const auto header = [&headers](const QByteArray &name) {
        auto it = headers.find(name.toLower());
        return it == headers.end() ? QByteArray() : it->second;
    };
    const localstack::HttpReply reply = s.http().dispatch(
        method, target.path(QUrl::FullyEncoded).toUtf8(), QUrlQuery(target), body, header);
    if (reply.status < 200 || reply.status > 599) __builtin_trap();
    return 0;
}
