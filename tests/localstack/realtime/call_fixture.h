#pragma once

// Real calls through the room server: the server runs in the test's process on its GStreamer
// media, each participant is a room client with test capture sources in a process of its own
// (sarn_room_probe), reporting what it sees line by line.

#include "localstack/rooms/media_hub.h"
#include "localstack/rooms/room_server.h"

#include "testing/fake_room_server.h"

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace calls_test {

using testing_support::pumpUntil;

// Real time on a loaded machine: a step that never comes fails after this.
constexpr int kStepMs = 25'000;

class ProbeProcess {
public:
    ProbeProcess(const std::string &name, const QString &url, const std::string &token,
                 QStringList extra = {})
        : _name(name) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SARN_ROOM_TEST_MODE"), QStringLiteral("1"));
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        QObject::connect(&_process, &QProcess::readyReadStandardError, [this] {
            _stderr += _process.readAllStandardError();
            // Keeps the last part only: the clients log a lot.
            if (_stderr.size() > 200'000) _stderr = _stderr.right(100'000);
        });
        _process.start(QStringLiteral(SARN_ROOM_PROBE),
                       QStringList{url, QString::fromStdString(token)} + extra);
    }
    ~ProbeProcess() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5'000);
        }
    }

    void command(const std::string &line) {
        _process.write(QByteArray::fromStdString(line + "\n"));
    }
    void kill() {
        _process.kill();
        _process.waitForFinished(5'000);
    }
    // Closes its input: the probe leaves the room and ends.
    bool finish(int ms = kStepMs) {
        _process.closeWriteChannel();
        return pumpUntil([&] { return _process.state() == QProcess::NotRunning; }, ms);
    }

    const std::vector<std::string> &lines() const { return _lines; }
    bool saw(const std::string &line, std::size_t from = 0) const {
        for (std::size_t i = from; i < _lines.size(); ++i)
            if (_lines[i] == line) return true;
        return false;
    }
    bool sawPrefix(const std::string &prefix, std::size_t from = 0) const {
        for (std::size_t i = from; i < _lines.size(); ++i)
            if (_lines[i].rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Waits for a line starting with `prefix` after line `from`.
    bool waitFor(const std::string &prefix, std::size_t from = 0, int ms = kStepMs) {
        // After a failed step the rest of the test would only wait out its limits.
        if (::testing::Test::HasFailure()) return false;
        const bool ok = pumpUntil([&] { return sawPrefix(prefix, from); }, ms);
        if (!ok) ADD_FAILURE() << _name << " never reported \"" << prefix << "\"\n" << dump();
        return ok;
    }
    std::string dump() const {
        std::string out = "--- " + _name + " said:\n";
        for (auto &l : _lines)
            out += "  " + l + "\n";
        out += "--- last of its log:\n" + _stderr.right(6'000).toStdString();
        return out;
    }

private:
    void read() {
        _buffer += _process.readAllStandardOutput();
        for (qsizetype nl; (nl = _buffer.indexOf('\n')) >= 0;) {
            _lines.push_back(_buffer.left(nl).toStdString());
            _buffer.remove(0, nl + 1);
        }
    }

    std::string _name;
    QProcess _process;
    QByteArray _buffer;
    QByteArray _stderr;
    std::vector<std::string> _lines;
};

class CallTest : public ::testing::Test {
protected:
    static constexpr char kSecret[] = "call-test-secret";
    localstack::rooms::MediaHub hub;
    localstack::RoomTokenSigner signer{kSecret};
    std::unique_ptr<localstack::rooms::RoomServer> server = [this] {
        localstack::rooms::RoomServerOptions o;
        o.secret = kSecret;
        o.limits.departureGraceMs = 3'000;
        o.limits.emptyGraceMs = 2'000;
        auto s = std::make_unique<localstack::rooms::RoomServer>(o, hub.factory());
        s->start();
        return s;
    }();

    QString url(const std::string &room = "r1") const {
        return QStringLiteral("ws://127.0.0.1:%1/rooms/%2")
            .arg(server->port())
            .arg(QString::fromStdString(room));
    }
    std::string token(const std::string &identity, const std::string &room = "r1",
                      std::int64_t lifetime = 600) const {
        localstack::RoomClaims c;
        c.identity = identity;
        c.name = identity;
        c.room = room;
        c.expiresAt = QDateTime::currentSecsSinceEpoch() + lifetime;
        return signer.sign(c);
    }
    std::unique_ptr<ProbeProcess> probe(const std::string &identity,
                                        const std::string &room = "r1") {
        // Small pictures: three encoders and six decoders share a loaded machine.
        return std::make_unique<ProbeProcess>(identity, url(room), token(identity, room),
                                              QStringList{"320", "180", "15"});
    }

    void TearDown() override {
        if (server) server->shutdown();
        pumpUntil([] { return false; }, 200);
        server.reset();
    }
};

} // namespace calls_test
