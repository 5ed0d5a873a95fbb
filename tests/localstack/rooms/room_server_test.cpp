// The room server's door: which tokens open which room, answered with the status and text the
// room client shows, on the validation request and on the WebSocket upgrade alike.

#include "localstack/rooms/room_server.h"
#include "tests/localstack/rooms/room_fakes.h"

#include "testing/fake_room_server.h"

#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>
#include <gtest/gtest.h>

namespace {

using namespace rooms_test;
using testing_support::pumpUntil;

// The server's clock is pinned to this, so expiry can be tested to the exact second.
constexpr std::int64_t kNow = 1'800'000'000;

struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// Speaks HTTP over a bare socket, so that a refused upgrade yields its status and body just as a
// plain request does. Blocks by pumping the event loop, which the server in this same thread's
// process needs in order to answer.
HttpAnswer request(quint16 port, const QByteArray &path, const QByteArray &authorization,
                   bool upgrade) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(pumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    QByteArray head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.isEmpty()) head += "Authorization: " + authorization + "\r\n";
    // The headers a WebSocket handshake requires. The key can be constant because the accept value
    // in the reply is not checked.
    if (upgrade)
        head += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    socket.write(head + "\r\n");
    QByteArray got;
    pumpUntil([&] {
        got += socket.readAll();
        // A plain answer or a refusal is complete when the server closes the connection. An
        // accepted upgrade stays open, so there the end of the 101 headers has to end the wait.
        return socket.state() == QAbstractSocket::UnconnectedState ||
               (got.contains("\r\n\r\n") && got.startsWith("HTTP/1.1 101"));
    });
    got += socket.readAll();
    HttpAnswer a;
    // "HTTP/1.1 " is nine characters, so for "HTTP/1.1 403" this takes "403". With no reply at all
    // the status stays 0 and matches no expected one.
    a.status = got.mid(9, 3).toInt();
    a.body = got.mid(got.indexOf("\r\n\r\n") + 4);
    return a;
}

class RoomServerTest : public ::testing::Test {
protected:
    MediaRecord media;
    localstack::RoomTokenSigner signer{"door-secret"};
    // Declared after `media` because its initializer calls media.factory(), whose lambda points
    // back at the record; members are destroyed in reverse, so the server also goes first.
    std::unique_ptr<RoomServer> server = [this] {
        RoomServerOptions o;
        o.secret = "door-secret";
        // Two clients fill a room, so a third one is enough to meet the limit.
        o.limits.maxParticipants = 2;
        o.maxMessageBytes = 4 * 1024;
        o.nowSeconds = [] { return kNow; };
        auto s = std::make_unique<RoomServer>(o, media.factory());
        s->start();
        return s;
    }();

    QByteArray bearer(const std::string &identity, const std::string &room = "r1",
                      std::int64_t expiresAt = kNow + 60, bool join = true) {
        // Replaces the distant expiry of claimsFor with one relative to the pinned clock: by
        // default kNow + 60, one minute of validity.
        auto c = claimsFor(identity, room);
        c.expiresAt = expiresAt;
        c.grants.roomJoin = join;
        return "Bearer " + QByteArray::fromStdString(signer.sign(c));
    }
};

TEST_F(RoomServerTest, TokensAreCheckedBeforeAnythingOpens) {
    const localstack::RoomTokenSigner stranger("other-secret");
    // Same claims as a good token and an expiry still ahead, so the signature is the one thing
    // that can refuse it.
    const QByteArray foreign =
        "Bearer " + QByteArray::fromStdString(stranger.sign(claimsFor("alice")));
    // Each refused row breaks one condition. The expired token ends exactly at kNow, which pins
    // the boundary: a token is already invalid in the second it expires. The last row names no
    // room in its path, and the token supplies it.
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
    // Covers the loop above as well: the validations that succeeded left no room behind either.
    EXPECT_EQ(server->roomCount(), 0u);
}

// A signalling connection as the room client opens it, keeping what the server sends.
struct Client {
    QWebSocket ws;
    std::vector<roomproto::SignalResponse> received;
    bool closed = false;

    Client(quint16 port, const QByteArray &authorization) {
        QObject::connect(&ws, &QWebSocket::binaryMessageReceived, [this](const QByteArray &b) {
            roomproto::SignalResponse r;
            // Bytes that do not parse are dropped here, so a test sees them as a missing response.
            if (r.ParseFromArray(b.constData(), int(b.size()))) received.push_back(r);
        });
        QObject::connect(&ws, &QWebSocket::disconnected, [this] { closed = true; });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/rooms/r1/rtc").arg(port)));
        request.setRawHeader("Authorization", authorization);
        // Only starts connecting; the handshake and the signals above need the event loop, so
        // tests follow with pumpUntil.
        ws.open(request);
    }
    // Strict about order: the join response has to be the very first message, not merely among
    // those received.
    bool joined() const { return !received.empty() && received[0].has_join(); }
};

TEST_F(RoomServerTest, AFullRoomRefusesNewcomersAtTheDoor) {
    Client alice(server->port(), bearer("alice"));
    Client bob(server->port(), bearer("bob"));
    // Both seats must be taken before carol asks, or she could still find one free.
    ASSERT_TRUE(pumpUntil([&] { return alice.joined() && bob.joined(); }));
    const HttpAnswer full =
        request(server->port(), "/rooms/r1/rtc/validate", bearer("carol"), false);
    EXPECT_EQ(full.status, 403);
    EXPECT_EQ(full.body, "the room is full");
}

TEST_F(RoomServerTest, GarbageOrAnOversizedMessageEndsOnlyItsOwnConnection) {
    Client alice(server->port(), bearer("alice"));
    Client bob(server->port(), bearer("bob"));
    ASSERT_TRUE(pumpUntil([&] { return alice.joined() && bob.joined(); }));

    // The low three bits of the first byte are 7, a wire type protobuf does not define, so parsing
    // fails. At 12 bytes the message is well under the size limit, which leaves its content as the
    // only reason to end the connection.
    bob.ws.sendBinaryMessage(QByteArray("\xff\xff\xff\xff garbage", 12));
    ASSERT_TRUE(pumpUntil([&] { return bob.closed; }));
    ASSERT_FALSE(bob.received.empty());
    ASSERT_TRUE(bob.received.back().has_leave());
    EXPECT_EQ(bob.received.back().leave().reason(), roomproto::STATE_MISMATCH);
    // Also frees bob's seat: with room for two, carol can join below only after he is gone.
    ASSERT_TRUE(pumpUntil([&] {
        // Needs no has_update() check, since update() on any other message gives an empty default
        // with no participants.
        for (auto &r : alice.received)
            for (auto &p : r.update().participants())
                if (p.identity() == "bob" && p.state() == roomproto::ParticipantInfo::DISCONNECTED)
                    return true;
        return false;
    }));
    EXPECT_FALSE(alice.closed);

    // Past the size limit the socket is closed at once; the participant stays for its grace.
    Client carol(server->port(), bearer("carol"));
    ASSERT_TRUE(pumpUntil([&] { return carol.joined(); }));
    // 8192 bytes against the limit of 4096 set in the fixture.
    carol.ws.sendBinaryMessage(QByteArray(8 * 1024, 'x'));
    ASSERT_TRUE(pumpUntil([&] { return carol.closed; }));
    EXPECT_FALSE(alice.closed);
    // Guards the next line, which would otherwise dereference null if the room had gone.
    ASSERT_NE(server->room("r1"), nullptr);
    EXPECT_TRUE(server->room("r1")->infoOf("carol").has_value());

    // Alice's connection still works.
    roomproto::SignalRequest ping;
    ping.mutable_ping_req()->set_timestamp(77);
    // Alice already holds earlier messages, so the wait asks for growth past this count and for a
    // pong as the newest one. The echoed 77 ties that pong to this ping.
    const std::size_t before = alice.received.size();
    alice.ws.sendBinaryMessage(QByteArray::fromStdString(ping.SerializeAsString()));
    ASSERT_TRUE(pumpUntil(
        [&] { return alice.received.size() > before && alice.received.back().has_pong_resp(); }));
    EXPECT_EQ(alice.received.back().pong_resp().last_ping_timestamp(), 77);
}

} // namespace
