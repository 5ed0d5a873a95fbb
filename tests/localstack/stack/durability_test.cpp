// Killing the server while clients write loses no message whose sending was answered.

#include "localstack/server/database.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <gtest/gtest.h>

#include "tests/localstack/stack/stack_fixture.h"

#include <csignal>
#include <set>

namespace {

bool waitUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Port 0 lets the system choose a free one. The probe closes when the function returns, which
// leaves the number for the server process to bind.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Runs the server as a separate process, since only a process can be killed outright. A client
// keeps several sends open, the server is killed in the middle, and the database file is then
// opened here and compared with the answers that had come in.
TEST(DurabilityTest, KillingTheServerMidWriteLosesNoAnsweredMessage) {
    QTemporaryDir dir;
    const QString from = stack_test::seededTemplate();
    // Works on a copy, so the killed server leaves the shared template untouched.
    for (const QString &name : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(from + "/" + name, dir.filePath(name)));
    QFile pwFile(dir.filePath(localstack::LocalServer::kDemoPasswordFile));
    ASSERT_TRUE(pwFile.open(QIODevice::ReadOnly));
    const QString password = QString::fromUtf8(pwFile.readAll()).trimmed();

    const quint16 port = freePort();
    QProcess server;
    // Merged, so the line that tells of readiness is found whether it goes to standard output or
    // standard error.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(SARN_STACK_SERVER, {"--port", QString::number(port), "--data-dir", dir.path()});
    QByteArray output;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Appends, because the output may arrive in pieces that split the word.
            output += server.readAll();
            return output.contains("listening");
        },
        60'000))
        << output.toStdString();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // Signs in through the account server as the app would.
    platform::HttpClient client;
    // The account server is given the MD5 of the password as 32 hex digits, not the password
    // itself.
    const QByteArray digest =
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
    const auto login = testing_support::runTask(
        client.post(QUrl(base + "/account/login"),
                    R"({"email":"zhang.wei@demo.local","password":")" + digest + R"("})",
                    {{"Content-Type", "application/json"}}, 10'000),
        15'000);
    const auto session = localstack::parseJson(login.body.toStdString());
    ASSERT_EQ(session["errCode"], 0) << login.body.toStdString();
    const QString token = QString::fromStdString(session["data"]["imToken"].get<std::string>());

    QWebSocket ws;
    std::set<std::string> answered;
    int sent = 0;
    // Elements of a braced list are evaluated from left to right, so the id raises the counter
    // first and the later uses see the new value: the first frame has id 1 and clientMsgID "d1".
    auto sendNext = [&] {
        const localstack::Json frame = {
            {"id", ++sent},
            {"op", "sendMessage"},
            {"args",
             {{"userID", "10002"},
              {"message",
               {{"clientMsgID", "d" + std::to_string(sent)},
                {"contentType", 101},
                {"textElem", {{"content", "第" + std::to_string(sent) + "条"}}}}}}}};
        ws.sendTextMessage(QString::fromStdString(frame.dump()));
    };
    // The welcome starts eight sends and each good answer starts one more, so eight stay open
    // throughout. Only answered ids are noted, as only these were promised to the client.
    QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString &text) {
        const auto frame = localstack::parseJson(text.toStdString());
        if (frame.value("push", std::string()) == "welcome") {
            for (int i = 0; i < 8; ++i)
                sendNext(); // several writes in flight at any time
            return;
        }
        // Skips pushes, which have no id, and refused sends. A refusal starts no new send, so each
        // one would lower the number in flight.
        if (!frame.contains("id") || !frame.value("ok", false)) return;
        answered.insert(frame["data"]["clientMsgID"].get<std::string>());
        sendNext();
    });
    ws.open(QUrl(QString(base).replace("http:", "ws:") + "/im?userID=10001&token=" + token));
    // Forty answers mean that at least 48 messages were sent, so the kill that follows falls among
    // open writes. SIGKILL cannot be caught, which leaves the server no chance to finish or flush
    // anything.
    ASSERT_TRUE(waitUntil([&] { return answered.size() >= 40; }, 30'000));
    ::kill(pid_t(server.processId()), SIGKILL);
    // The process must be gone before its database is opened here; otherwise two processes would
    // share the file and the test would not see what the kill left behind.
    ASSERT_TRUE(server.waitForFinished(10'000));
    ws.abort();

    localstack::Database db(dir.filePath("localstack.db"));
    EXPECT_EQ(db.integrityCheck(), "ok");
    std::set<std::string> stored;
    // The prefix picks out this test's messages. A seeded id that begins with d would be counted
    // too and could break the upper bound below.
    QSqlQuery q = db.exec("SELECT client_msg_id FROM messages WHERE client_msg_id LIKE 'd%'");
    while (q.next())
        stored.insert(q.value(0).toString().toStdString());
    for (const auto &id : answered)
        EXPECT_TRUE(stored.count(id)) << id << " was answered but is gone";
    // Stored may exceed answered, since a message can be written and the server killed before its
    // answer arrives. With 40 answered and 48 sent, any number from 40 to 48 is right.
    EXPECT_GE(stored.size(), answered.size());
    EXPECT_LE(stored.size(), std::size_t(sent)) << "nothing appears that was never sent";
}
