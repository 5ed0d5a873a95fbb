// The side server's call routes: a room token for a one-to-one call and for a group's call,
// signed with the install's room secret, naming the caller, and the room server's address.

#include "localstack/common/json.h"
#include "localstack/common/room_token.h"
#include "tests/localstack/stack/stack_fixture.h"

namespace {

using localstack::Json;

// Asks for tokens over HTTP and then verifies them independently of the server, with the secret
// stored in its data directory.
class CallRoutesTest : public stack_test::StackTest {
protected:
    // Reads the secret from the directory the server runs on, so the verdict is valid only if the
    // server signed with that same secret. The current time is passed in, so an expired token
    // fails as well.
    localstack::CheckedRoomToken check(const std::string &token) {
        const localstack::RoomTokenSigner signer(localstack::loadOrCreateRoomSecret(dir.path()));
        return signer.verify(token, QDateTime::currentSecsSinceEpoch());
    }
    // Makes a fresh token for the given user on each call; that token, not the body, says who the
    // caller is.
    platform::HttpResponse post(const QString &path, const Json &body, const QString &user) {
        auto headers = bearer(tokenOf(user));
        headers.emplace_back("Content-Type", "application/json");
        return http("POST", path, QByteArray::fromStdString(body.dump()), headers);
    }
    QString roomsBase() const {
        return QStringLiteral("ws://127.0.0.1:%1/rooms/").arg(server->port() + 1);
    }
};

// The client's room name gets the prefix "call_", so "c-123" becomes "call_c-123", and the address
// and the signed claim must agree on it. The identity comes from the bearer token, the display
// name from the body.
TEST_F(CallRoutesTest, ACallTokenNamesTheCallerAndItsRoom) {
    const auto r = post("/v1/call/token", {{"room", "c-123"}, {"name", "张伟"}}, "10001");
    ASSERT_EQ(r.status, 200);
    const Json body = localstack::parseJson(r.text().toStdString());
    EXPECT_EQ(body.value("url", ""), (roomsBase() + "call_c-123").toStdString());
    const auto checked = check(body.value("token", ""));
    // The claims mean something only after a valid verdict, so a bad one ends the test here.
    ASSERT_EQ(checked.verdict, localstack::RoomTokenVerdict::valid);
    EXPECT_EQ(checked.claims.identity, "10001");
    EXPECT_EQ(checked.claims.name, "张伟");
    EXPECT_EQ(checked.claims.room, "call_c-123");
    // The token must have more than an hour left at this moment.
    EXPECT_GT(checked.claims.expiresAt, QDateTime::currentSecsSinceEpoch() + 3600);
}

TEST_F(CallRoutesTest, BadCallRequestsAreRefused) {
    // All four are sent by a signed-in user, so the 400 is due to the body: a missing field, a
    // slash in the room name, or a name of 65 characters.
    const struct {
        const char *what;
        Json body;
        int status;
    } cases[] = {
        {"no room", {{"name", "a"}}, 400},
        {"room with a slash", {{"room", "../x"}, {"name", "a"}}, 400},
        {"room too long", {{"room", std::string(65, 'a')}, {"name", "a"}}, 400},
        {"no name", {{"room", "c1"}}, 400},
    };
    for (const auto &c : cases)
        EXPECT_EQ(post("/v1/call/token", c.body, "10001").status, c.status) << c.what;
    // The body is well formed this time and only the authorization header is missing, which gives
    // 401 and not 400.
    EXPECT_EQ(http("POST", "/v1/call/token", R"({"room":"c1","name":"a"})").status, 401);
}

// Takes a group, a member and an outsider from the seeded data, so the test depends on no fixed
// ids. The seed must hold at least one group and one user outside it.
TEST_F(CallRoutesTest, AGroupCallTokenIsForMembersOnly) {
    const QString group = server->db()
                              .scalar(QStringLiteral("SELECT group_id FROM group_members LIMIT 1"))
                              .toString();
    ASSERT_FALSE(group.isEmpty());
    const QString member = server->db()
                               .scalar(QStringLiteral("SELECT user_id FROM group_members WHERE "
                                                      "group_id = ? LIMIT 1"),
                                       {group})
                               .toString();
    const QString stranger =
        server->db()
            .scalar(QStringLiteral("SELECT user_id FROM users WHERE user_id NOT IN (SELECT "
                                   "user_id FROM group_members WHERE group_id = ?) LIMIT 1"),
                    {group})
            .toString();
    ASSERT_FALSE(stranger.isEmpty());

    const auto ok =
        post("/v1/gcall/token", {{"groupID", group.toStdString()}, {"name", "m"}}, member);
    ASSERT_EQ(ok.status, 200);
    const Json body = localstack::parseJson(ok.text().toStdString());
    // The room is derived from the group id alone, so all members who ask are sent to the same
    // one.
    const std::string room = "gcall_" + group.toStdString();
    EXPECT_EQ(body.value("callId", ""), room);
    EXPECT_EQ(body.value("url", ""), (roomsBase().toStdString() + room));
    const auto checked = check(body.value("token", ""));
    ASSERT_EQ(checked.verdict, localstack::RoomTokenVerdict::valid);
    EXPECT_EQ(checked.claims.room, room);
    EXPECT_EQ(checked.claims.identity, member.toStdString());

    // The outsider is properly signed in; 403 refuses the group, where 401 would refuse the token.
    EXPECT_EQ(
        post("/v1/gcall/token", {{"groupID", group.toStdString()}, {"name", "s"}}, stranger).status,
        403);
}

} // namespace
