// Load run of the local service stack: 20 stand-in IM core clients signed in at once exchange
// 10,000 text messages through the server. Every message must arrive exactly once and, per
// conversation, in the order it was sent. Prints the throughput and the p95 delivery time.
//
//   bench_localstack_load [--clients N] [--messages N]
//
// Exits with 1 when a message is lost, doubled or out of order.

#include "localstack/common/json.h"
#include "localstack/imcore/core_client.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

using localstack::CoreClient;
using localstack::Json;

namespace {

// Upper bound on the messages one client has under way, counted from the create call to the answer
// of the send. With 20 clients at most 160 are open at once.
constexpr int kInFlightPerClient = 8;
constexpr int kTimeLimitMs = 10 * 60 * 1000;

bool waitUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    // The condition is checked before any event runs, and once more after the loop, so a result
    // that comes in with the last pass still counts. Without WaitForMoreEvents the call returns at
    // once when nothing is pending, which keeps the polling tight.
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

Json post(QNetworkAccessManager &net, const QString &url, const Json &body) {
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = net.post(req, QByteArray::fromStdString(body.dump()));
    // Makes the request synchronous by running the event loop here, so other handlers of this
    // thread can run before post() returns.
    waitUntil([&] { return reply->isFinished(); }, 60'000);
    const Json out = localstack::parseJson(reply->readAll().toStdString());
    reply->deleteLater();
    return out;
}

// One signed-in user with its core and its open calls. The callbacks set up in main keep
// references to these objects, so the vector that holds them must not be resized while a core is
// alive.
struct Client {
    int index = 0;
    QString userID;
    std::unique_ptr<CoreClient> core;
    std::int64_t nextCall = 0;
    std::map<std::int64_t, std::function<void(int, const std::string &)>> calls;
    bool signedIn = false;
    int toSend = 0;
    int inFlight = 0;
    // Per receiver: the number of the next message to it.
    std::map<int, int> nextNumber;

    void call(const std::string &method, const Json &args,
              std::function<void(int, const std::string &)> done) {
        const std::int64_t id = ++nextCall;
        // The callback is stored before the core sees the call, so that even an answer given from
        // inside handle() finds it.
        calls[id] = std::move(done);
        core->handle(id, method, args.dump());
    }
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int clientCount = 20;
    int messageCount = 10'000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray opt = argv[i];
        // At least two clients, because each message goes to someone other than its sender. Text
        // that is not a number gives 0 from atoi and ends up at the minimum.
        if (opt == "--clients") clientCount = std::max(2, atoi(argv[i + 1]));
        if (opt == "--messages") messageCount = std::max(1, atoi(argv[i + 1]));
    }

    // Declared before the server process, so it is destroyed after it and the data directory
    // outlasts the server.
    QTemporaryDir dir;
    QTcpServer probe;
    // Port 0 lets the system pick a free port; the probe is closed before the server is told to
    // bind that number.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray serverLog;
    QObject::connect(&server, &QProcess::readyRead, [&] { serverLog += server.readAll(); });
    server.start(SARN_LOAD_SERVER, {"--port", QString::number(port), "--data-dir", dir.path()});
    // Searches the whole log so far, as the word may be split over two reads.
    if (!waitUntil([&] { return serverLog.contains("listening"); }, 120'000)) {
        std::fprintf(stderr, "load: the server did not start\n%s\n", serverLog.constData());
        return 2;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // Users of their own, registered as the app registers.
    QNetworkAccessManager net;
    std::vector<Client> clients(static_cast<std::size_t>(clientCount));
    std::map<QString, int> indexOf;
    std::map<std::string, qint64> sentAt;        // clientMsgID → when the send started (ms)
    std::map<std::pair<int, int>, int> expected; // (from, to) → next number to arrive
    std::set<std::string> arrived;
    std::vector<qint64> delays;
    int lost = 0, doubled = 0, disordered = 0, failedSends = 0;
    QElapsedTimer clock;
    clock.start();

    for (int i = 0; i < clientCount; ++i) {
        // The number is padded to four digits, so client 7 registers as 13900000007 and each
        // client has its own phone number.
        const QString phone = QStringLiteral("1390000%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash("load-pass", QCryptographicHash::Md5).toHex());
        const Json r = post(net, base + "/account/register",
                            Json{{"user",
                                  {{"nickname", "Load " + std::to_string(i)},
                                   {"areaCode", "+86"},
                                   {"phoneNumber", phone.toStdString()},
                                   {"password", digest.toStdString()},
                                   {"faceURL", ""}}},
                                 {"platform", 3},
                                 {"autoLogin", true},
                                 {"verifyCode", SARN_LOAD_VERIFY_CODE}});
        // An answer without an errCode counts as a failure too. Setup failures return 2, apart
        // from the 1 of a run that delivered badly.
        if (r.value("errCode", -1) != 0) {
            std::fprintf(stderr, "load: registration failed: %s\n", r.dump().c_str());
            return 2;
        }
        Client &c = clients[std::size_t(i)];
        c.index = i;
        c.userID = QString::fromStdString(r["data"]["userID"].get<std::string>());
        indexOf[c.userID] = i;
        const std::string token = r["data"]["imToken"].get<std::string>();
        c.core = std::make_unique<CoreClient>(
            [&clients, &indexOf, &arrived, &delays, &expected, &sentAt, &lost, &doubled,
             &disordered, &clock, i](std::int64_t id, std::int32_t status, std::string payload) {
                Client &self = clients[std::size_t(i)];
                // Status 2 marks an event pushed by the core; any other status answers the call
                // with this id.
                if (status != 2) {
                    auto it = self.calls.find(id);
                    if (it == self.calls.end()) return;
                    // Taken out of the map before it runs: the callback may issue new calls on the
                    // same client, and erasing the entry while it runs would destroy the function
                    // being executed.
                    auto done = std::move(it->second);
                    self.calls.erase(it);
                    done(status, payload);
                    return;
                }
                const Json ev = localstack::parseJson(payload);
                const Json &a = ev["arguments"];
                if (a.value("type", std::string()) != "onRecvNewMessage") return;
                const Json m = localstack::parseJson(a["data"]["message"].get<std::string>());
                const std::string msgID = m.value("clientMsgID", std::string());
                // The receiver is part of the key, so a message is a duplicate only when the same
                // client gets it again. Duplicates leave the order check and the delays untouched.
                if (!arrived.insert(msgID + "@" + std::to_string(i)).second) {
                    ++doubled;
                    return;
                }
                const auto from = indexOf.find(QString::fromStdString(m.value("sendID", "")));
                if (from == indexOf.end()) return;
                // The text is "<number>": the sender's count of messages to this receiver.
                const int number = std::stoi(m["textElem"]["content"].get<std::string>());
                int &next = expected[{from->second, i}];
                if (number != next) ++disordered;
                // Continues from the number that came, so a single gap counts once: 0, 1, 3, 4
                // gives one. A swap counts three times: with 0, 2, 1, 3 each of the last three
                // differs from what was expected.
                next = number + 1;
                if (auto t = sentAt.find(msgID); t != sentAt.end())
                    delays.push_back(clock.elapsed() - t->second);
            });
        const std::string ws = "ws" + base.toStdString().substr(4);
        c.call("initSDK", Json{{"apiAddr", base.toStdString()}, {"wsAddr", ws}}, [](int, auto) {});
        // Issued right after initSDK without waiting for its answer. A failed login leaves
        // signedIn false, which the wait below reports when its time is up.
        c.call("login", Json{{"userID", c.userID.toStdString()}, {"token", token}},
               [&c](int status, const std::string &) { c.signedIn = status == 0; });
    }
    if (!waitUntil(
            [&] {
                return std::all_of(clients.begin(), clients.end(),
                                   [](const Client &c) { return c.signedIn; });
            },
            120'000)) {
        std::fprintf(stderr, "load: not every client signed in\n");
        return 2;
    }
    std::printf("load: %d clients signed in; sending %d messages\n", clientCount, messageCount);

    // A fixed seed gives the same sequence of draws in each run. The clients share the generator,
    // so which client takes which draw still depends on the order of the answers.
    QRandomGenerator rng(20'26);
    // The remainder goes to the first clients: 10,003 messages over 20 clients make 501 for the
    // first three and 500 for the others.
    for (int i = 0; i < clientCount; ++i)
        clients[std::size_t(i)].toSend =
            messageCount / clientCount + (i < messageCount % clientCount ? 1 : 0);
    int answered = 0;
    // Fills a client up to its limit and is called again from each send's answer, so the load
    // keeps itself going. It is a std::function so that the lambda can refer to itself.
    std::function<void(Client &)> pump = [&](Client &c) {
        while (c.toSend > 0 && c.inFlight < kInFlightPerClient) {
            --c.toSend;
            ++c.inFlight;
            int to = int(rng.bounded(clientCount - 1));
            // Skips the sender without a second draw. For client 5 of 20 the draw is 0 to 18: 4
            // stays 4, 5 becomes 6 and 18 becomes 19.
            if (to >= c.index) ++to;
            // Numbers run per sender and receiver from 0, which is also where a new entry of
            // expected starts.
            const int number = c.nextNumber[to]++;
            c.call("createTextMessage", Json{{"text", std::to_string(number)}},
                   [&, to](int status, const std::string &payload) {
                       if (status != 0) {
                           ++failedSends;
                           --c.inFlight;
                           return;
                       }
                       // The answer is a JSON string that itself holds the message as JSON text,
                       // hence two parses.
                       const Json message =
                           localstack::parseJson(localstack::parseJson(payload).get<std::string>());
                       // Stored before the send, so the receiver's event finds it. Creating the
                       // message is not part of the delivery time.
                       sentAt[message["clientMsgID"].get<std::string>()] = clock.elapsed();
                       c.call("sendMessage",
                              Json{{"message", message},
                                   {"userID", clients[std::size_t(to)].userID.toStdString()}},
                              [&](int sendStatus, const std::string &) {
                                  if (sendStatus != 0) ++failedSends;
                                  ++answered;
                                  --c.inFlight;
                                  pump(c);
                              });
                   });
        }
    };
    const qint64 start = clock.elapsed();
    for (auto &c : clients)
        pump(c);
    const bool allAnswered =
        waitUntil([&] { return answered + failedSends >= messageCount; }, kTimeLimitMs);
    // The answer to a send can come before the receiver's event, so the last deliveries get extra
    // time. When some never come, this wait also counts in the elapsed time and lowers the printed
    // throughput.
    waitUntil([&] { return int(delays.size()) >= messageCount - failedSends; }, 60'000);
    const qint64 elapsed = std::max<qint64>(1, clock.elapsed() - start);

    lost = messageCount - failedSends - int(delays.size());
    std::sort(delays.begin(), delays.end());
    // The index is cut to a whole number: with 10,000 delays, 9,999 * 0.95 gives 9,499. The check
    // for empty comes first because size() - 1 would wrap around at zero.
    const qint64 p95 = delays.empty() ? 0 : delays[std::size_t(double(delays.size() - 1) * 0.95)];
    const qint64 p50 = delays.empty() ? 0 : delays[delays.size() / 2];
    std::printf("load: %zu of %d messages delivered in %.2f s: %.0f messages/s\n", delays.size(),
                messageCount, double(elapsed) / 1000.0,
                double(delays.size()) * 1000.0 / double(elapsed));
    std::printf("load: delivery time p50 %lld ms, p95 %lld ms, max %lld ms\n",
                static_cast<long long>(p50), static_cast<long long>(p95),
                static_cast<long long>(delays.empty() ? 0 : delays.back()));
    std::printf("load: lost %d, doubled %d, out of order %d, failed sends %d%s\n", lost, doubled,
                disordered, failedSends, allAnswered ? "" : " (time limit reached)");

    for (auto &c : clients)
        c.call("logout", Json::object(), [](int, auto) {});
    // Destroys the cores while the maps and counters their callbacks refer to still exist; at the
    // end of main those would go before the vector, which was declared first.
    clients.clear();
    server.terminate();
    server.waitForFinished(10'000);
    return lost == 0 && doubled == 0 && disordered == 0 && failedSends == 0 && allAnswered ? 0 : 1;
}
