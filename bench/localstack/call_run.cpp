// Load run of the local room server: four participants, each a room client in its own process
// publishing 640x360 VP8 and Opus from test sources, in one room. Prints the room server's CPU
// time per forwarded video stream beside the CPU time of one client that only publishes the
// same stream (capture and encoding; goal: forwarding at most 5 % of it), and the time from
// starting a client to its first decoded frame of each other participant (p50, p95).
//
//   bench_localstack_call [--seconds N]
//
// Exits with 1 when a participant does not see every other one.

#include "localstack/common/room_token.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kParticipants = 4;
constexpr int kJoinLimitMs = 60'000;

bool waitUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// User and system CPU time of a process so far, in seconds.
double cpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = f.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

quint16 freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

struct Client {
    std::string identity;
    std::unique_ptr<QProcess> process;
    QElapsedTimer started;
    QByteArray buffer;
    // Milliseconds from the start to the first decoded video frame of each other participant.
    std::map<std::string, qint64> firstFrame;
    bool failed = false;
};

void start(Client &c, const QString &url, const std::string &token) {
    c.process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SARN_ROOM_TEST_MODE"), QStringLiteral("1"));
    c.process->setProcessEnvironment(env);
    c.process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(c.process.get(), &QProcess::readyReadStandardOutput, [&c] {
        c.buffer += c.process->readAllStandardOutput();
        for (qsizetype nl; (nl = c.buffer.indexOf('\n')) >= 0;) {
            const QList<QByteArray> words = c.buffer.left(nl).split(' ');
            c.buffer.remove(0, nl + 1);
            if (words.value(0) == "error") c.failed = true;
            if (words.size() >= 3 && words[0] == "frames" && words[2] == "video") {
                const std::string from = words[1].toStdString();
                if (!c.firstFrame.count(from)) c.firstFrame[from] = c.started.elapsed();
            }
        }
    });
    c.started.start();
    c.process->start(QStringLiteral(SARN_CALL_PROBE),
                     {url, QString::fromStdString(token), "640", "360", "30"});
}

double percentile(std::vector<qint64> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))]);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int seconds = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--seconds") seconds = std::max(2, std::atoi(argv[i + 1]));

    QTemporaryDir data;
    const quint16 port = freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(SARN_CALL_SERVER),
                 {"--port", QString::number(port), "--data-dir", data.path()});
    QByteArray said;
    if (!server.waitForStarted() || !waitUntil(
                                        [&] {
                                            said += server.readAllStandardOutput();
                                            return said.contains("listening");
                                        },
                                        20'000)) {
        std::fprintf(stderr, "call run: the room server did not start\n");
        return 1;
    }
    const localstack::RoomTokenSigner signer(localstack::loadOrCreateRoomSecret(data.path()));
    auto token = [&](const std::string &identity, const std::string &room) {
        localstack::RoomClaims c;
        c.identity = identity;
        c.name = identity;
        c.room = room;
        c.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
        return signer.sign(c);
    };
    auto url = [&](const std::string &room) {
        return QStringLiteral("ws://127.0.0.1:%1/rooms/%2")
            .arg(port)
            .arg(QString::fromStdString(room));
    };

    // One client alone in a room of its own: its CPU time is what publishing the stream costs.
    Client lone{"lone", {}, {}, {}, {}, false};
    start(lone, url("alone"), token("lone", "alone"));

    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kParticipants; ++i) {
        auto c = std::make_unique<Client>();
        c->identity = "p" + std::to_string(i + 1);
        start(*c, url("call"), token(c->identity, "call"));
        clients.push_back(std::move(c));
    }
    const bool everyoneSeen = waitUntil(
        [&] {
            for (auto &c : clients)
                if (c->failed || int(c->firstFrame.size()) < kParticipants - 1) return false;
            return true;
        },
        kJoinLimitMs);
    if (!everyoneSeen) {
        std::fprintf(stderr, "call run: not every participant saw every other one\n");
        for (auto &c : clients)
            std::fprintf(stderr, "  %s saw %zu\n", c->identity.c_str(), c->firstFrame.size());
    }

    // The steady state: CPU over the window.
    waitUntil([] { return false; }, 2'000);
    const double server0 = cpuSeconds(server.processId());
    const double lone0 = cpuSeconds(lone.process->processId());
    QElapsedTimer window;
    window.start();
    waitUntil([] { return false; }, seconds * 1000);
    const double elapsed = double(window.elapsed()) / 1000.0;
    const double serverCpu = (cpuSeconds(server.processId()) - server0) / elapsed;
    const double loneCpu = (cpuSeconds(lone.process->processId()) - lone0) / elapsed;
    const int forwarded = kParticipants * (kParticipants - 1);

    std::vector<qint64> joins;
    for (auto &c : clients)
        for (auto &[from, ms] : c->firstFrame)
            joins.push_back(ms);
    const double perStream = serverCpu / forwarded;
    std::printf("room server CPU: %.1f %% of a core for %d forwarded video streams (with their "
                "audio and the speaker levels)\n",
                serverCpu * 100, forwarded);
    std::printf("per forwarded video stream: %.2f %% of a core\n", perStream * 100);
    std::printf("one client publishing the same stream: %.1f %% of a core\n", loneCpu * 100);
    if (loneCpu > 0)
        std::printf("forwarding / encoding: %.1f %% (goal: at most 5 %%)\n",
                    perStream / loneCpu * 100);
    std::printf("join to first decoded remote frame: p50 %.0f ms, p95 %.0f ms (%zu samples)\n",
                percentile(joins, 0.5), percentile(joins, 0.95), joins.size());

    for (auto &c : clients)
        c->process->closeWriteChannel();
    lone.process->closeWriteChannel();
    for (auto &c : clients)
        c->process->waitForFinished(10'000);
    lone.process->waitForFinished(10'000);
    server.terminate();
    server.waitForFinished(10'000);
    return everyoneSeen ? 0 : 1;
}
