#pragma once

#include "localstack/server/server.h"
#include "platform/http_client.h"
#include "testing/run_task.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace stack_test {

// The seeded demo database, made once per test program (seeding hashes eight passwords) and
// copied for each test.
inline const QString &seededTemplate() {
    static QTemporaryDir dir;
    static const QString path = [] {
        localstack::ServerOptions o;
        o.dataDir = dir.path();
        localstack::LocalServer seeding(o);
        seeding.start();
        return dir.path();
    }();
    return path;
}

// A local server of its own per test, on a free port, over a copy of the demo database. Its
// clock is the real one moved by `clockOffsetMs`, so tokens can be made to expire.
class StackTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString from = seededTemplate();
        for (const QString &name : QDir(from).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(from + "/" + name, dir.filePath(name)));
        QFile pw(dir.filePath(localstack::LocalServer::kDemoPasswordFile));
        ASSERT_TRUE(pw.open(QIODevice::ReadOnly));
        password = QString::fromUtf8(pw.readAll()).trimmed();
        start();
    }

    void start() {
        localstack::ServerOptions o;
        o.dataDir = dir.path();
        o.verifyCode = QStringLiteral("135790");
        o.now = [this] { return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs; };
        server = std::make_unique<localstack::LocalServer>(o);
        server->start();
    }

    QString tokenOf(const QString &userID) {
        return server->tokens().issue(userID, server->im().tokenGeneration(userID),
                                      QDateTime::currentMSecsSinceEpoch() + clockOffsetMs);
    }

    platform::HttpResponse http(const QByteArray &method, const QString &path,
                                const QByteArray &body = {}, platform::HttpHeaders headers = {}) {
        platform::HttpClient client;
        return testing_support::runTask(
            client.send(method, QUrl(server->baseUrl() + path), std::move(headers), body, 10'000),
            15'000);
    }
    static platform::HttpHeaders bearer(const QString &token) {
        return {{"Authorization", "Bearer " + token.toUtf8()}};
    }

    QTemporaryDir dir;
    QString password;
    std::int64_t clockOffsetMs = 0;
    std::unique_ptr<localstack::LocalServer> server;
};

} // namespace stack_test
