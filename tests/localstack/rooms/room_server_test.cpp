// The room server's door: which tokens open which room, answered with the status and text the
// room client shows, on the validation request and on the WebSocket upgrade alike.

#include "localstack/rooms/room_server.h"
#include "tests/localstack/rooms/room_fakes.h"

#include "testing/fake_room_server.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

using namespace rooms_test;
using testing_support::pumpUntil;

constexpr std::int64_t kNow = 1'800'000'000;

struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

HttpAnswer request(quint16 port, const QByteArray &path, const QByteArray &authorization,
                   bool upgrade) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(pumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    QByteArray head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.isEmpty()) head += "Authorization: " + authorization + "\r\n";
    if (upgrade)
        head += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    socket.write(head + "\r\n");
    QByteArray got;
    pumpUntil([&] {
        got += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState ||
               (got.contains("\r\n\r\n") && got.startsWith("HTTP/1.1 101"));
    });
    got += socket.readAll();
    HttpAnswer a;
    a.status = got.mid(9, 3).toInt();
    a.body = got.mid(got.indexOf("\r\n\r\n") + 4);
    return a;
}

class RoomServerTest : public ::testing::Test {
protected:
    MediaRecord media;
    localstack::RoomTokenSigner signer{"door-secret"};
    std::unique_ptr<RoomServer> server = [this] {
        RoomServerOptions o;
        o.secret = "door-secret";
        o.limits.maxParticipants = 1;
        o.nowSeconds = [] { return kNow; };
        auto s = std::make_unique<RoomServer>(o, media.factory());
        s->start();
        return s;
    }();

    QByteArray bearer(const std::string &identity, const std::string &room = "r1",
                      std::int64_t expiresAt = kNow + 60, bool join = true) {
        auto c = claimsFor(identity, room);
        c.expiresAt = expiresAt;
        c.grants.roomJoin = join;
        return "Bearer " + QByteArray::fromStdString(signer.sign(c));
    }
};

TEST_F(RoomServerTest, TokensAreCheckedBeforeAnythingOpens) {
    const localstack::RoomTokenSigner stranger("other-secret");
    const QByteArray foreign =
        "Bearer " + QByteArray::fromStdString(stranger.sign(claimsFor("alice")));
    const struct {
        const char *what;
        QByteArray path;
        QByteArray authorization;
        int status;
        const char *body;
    } cases[] = {
        {"no token", "/rooms/r1/rtc/validate", "", 401, "missing access token"},
        {"not a token", "/rooms/r1/rtc/validate", "Bearer abc", 401, "invalid token: malformed"},
        {"other secret", "/rooms/r1/rtc/validate", foreign, 401,
         "invalid token: signature is invalid"},
        {"expired", "/rooms/r1/rtc/validate", bearer("alice", "r1", kNow), 401,
         "invalid token: token is expired"},
        {"other room", "/rooms/r2/rtc/validate", bearer("alice"), 403,
         "the token is for another room"},
        {"no join grant", "/rooms/r1/rtc/validate", bearer("alice", "r1", kNow + 60, false), 403,
         "the token does not allow joining"},
        {"unknown path", "/rooms/r1/other", bearer("alice"), 404, "not found"},
        {"good", "/rooms/r1/rtc/validate?protocol=16", bearer("alice"), 200, "success"},
        {"the token's own room", "/rtc/validate", bearer("alice"), 200, "success"},
    };
    for (const auto &c : cases) {
        const HttpAnswer a = request(server->port(), c.path, c.authorization, false);
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.body, c.body) << c.what;
    }
    // A refused upgrade is answered the same way, and no room opens for it.
    const HttpAnswer refused = request(server->port(), "/rooms/r2/rtc", bearer("alice"), true);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(server->roomCount(), 0u);
}

TEST_F(RoomServerTest, AFullRoomRefusesNewcomersAtTheDoor) {
    const HttpAnswer upgraded = request(server->port(), "/rooms/r1/rtc", bearer("alice"), true);
    EXPECT_EQ(upgraded.status, 101);
    ASSERT_TRUE(pumpUntil([&] { return server->room("r1") && !server->room("r1")->empty(); }));
    const HttpAnswer full = request(server->port(), "/rooms/r1/rtc/validate", bearer("bob"), false);
    EXPECT_EQ(full.status, 403);
    EXPECT_EQ(full.body, "the room is full");
}

} // namespace
