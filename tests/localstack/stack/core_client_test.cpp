// The stand-in IM core's connection behaviour, driven directly: a second sign-in of the same
// user kicks the first, and a client whose server went away catches up when it returns.

#include "localstack/imcore/core_client.h"
#include "tests/localstack/stack/stack_fixture.h"

#include <QElapsedTimer>

#include <memory>

using localstack::CoreClient;
using localstack::Json;

namespace {

// Runs the event loop in steps of at most 10 ms while it waits. The condition is tested once more
// at the end, so one that came true in the last step still counts. A condition that is never true
// turns this into a plain pause.
bool waitUntil(const std::function<bool()> &done, int ms = 10'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// One client with everything it reported: answers by call id and events by type.
struct Probe {
    std::map<std::int64_t, std::pair<int, std::string>> answers;
    std::vector<std::pair<std::string, Json>> events;
    // Declared after answers and events and so destroyed before them; a report made while the core
    // shuts down still finds both in place.
    std::unique_ptr<CoreClient> core;
    // The id of the latest call. It is raised before use, so the first call has id 1, and after
    // call() it finds that call's answer.
    std::int64_t next = 0;

    Probe() {
        // Everything comes through this one callback: status 2 marks an event, any other status is
        // the answer to the call with that id. The callback holds this Probe's address, so a Probe
        // has to stay where it was made.
        core = std::make_unique<CoreClient>([this](std::int64_t id, int status, std::string p) {
            if (status == 2) {
                const Json e = localstack::parseJson(p);
                events.emplace_back(e["arguments"]["type"].get<std::string>(), e["arguments"]);
            } else {
                answers[id] = {status, p};
            }
        });
    }
    // Calls and waits for the answer; gives its status.
    int call(const std::string &method, const Json &args) {
        const std::int64_t id = ++next;
        core->handle(id, method, args.dump());
        waitUntil([&] { return answers.count(id) > 0; });
        // -1 stands for no answer within the ten seconds of waitUntil.
        return answers.count(id) ? answers[id].first : -1;
    }
    int count(const std::string &type) const {
        int n = 0;
        for (const auto &e : events)
            n += e.first == type;
        return n;
    }
};

class CoreClientTest : public stack_test::StackTest {
protected:
    int signIn(Probe &p, const QString &user) {
        const std::string base = server->baseUrl().toStdString();
        p.call("initSDK", Json{{"apiAddr", base}, {"wsAddr", "ws" + base.substr(4)}});
        return p.call("login",
                      Json{{"userID", user.toStdString()}, {"token", tokenOf(user).toStdString()}});
    }
};

} // namespace

// Two cores in one process sign in as the same user, each with its own connection. The kick
// arrives as an event on the first, which is why the test waits for it before asking for its
// state.
TEST_F(CoreClientTest, ASecondSignInOfTheSameUserKicksTheFirst) {
    Probe first, second;
    ASSERT_EQ(signIn(first, "10001"), 0);
    ASSERT_EQ(signIn(second, "10001"), 0);
    ASSERT_TRUE(waitUntil([&] { return first.count("onKickedOffline") == 1; }));
    EXPECT_EQ(first.call("getLoginStatus", Json::object()), 0);
    EXPECT_EQ(first.answers[first.next].second, "1") << "signed out";
    EXPECT_NE(first.call("getAllConversationList", Json::object()), 0)
        << "a kicked client asks nothing more";
    EXPECT_EQ(second.call("getAllConversationList", Json::object()), 0);
    EXPECT_EQ(server->gateway().onlineCount(), 1);
    // Half a second in which a reconnect would show itself. Checking at once would prove little,
    // since an attempt might just not have begun.
    waitUntil([] { return false; }, 500);
    // The single onConnecting is the one from its own sign-in.
    EXPECT_EQ(first.count("onConnecting"), 1) << "a kicked client does not reconnect";
}

// Differs from signIn, where plain http and ws are accepted, in that the host here is not the
// local machine. The same host passes once both addresses are encrypted.
TEST_F(CoreClientTest, PlainConnectionsToAnotherMachineAreRefused) {
    Probe p;
    EXPECT_EQ(p.call("initSDK",
                     Json{{"apiAddr", "http://im.sarn.test"}, {"wsAddr", "ws://im.sarn.test"}}),
              1);
    EXPECT_EQ(p.call("initSDK",
                     Json{{"apiAddr", "https://im.sarn.test"}, {"wsAddr", "wss://im.sarn.test"}}),
              0);
}

// Destroys the server under a signed-in client and starts another on the same data and port. The
// event counts separate the two connections: a second onConnectSuccess and a second
// onSyncServerFinish belong to the return.
TEST_F(CoreClientTest, AfterAnOutageTheClientReconnectsAndCatchesUp) {
    Probe p;
    ASSERT_EQ(signIn(p, "10001"), 0);
    ASSERT_TRUE(waitUntil([&] { return p.count("onConnectSuccess") == 1; }));
    // Read now because the server object is gone after the reset, and the client will go on trying
    // this very port.
    const quint16 port = server->port();

    server.reset();
    // At least one, since the client may fail several times before the loop looks again.
    ASSERT_TRUE(waitUntil([&] { return p.count("onConnectFailed") >= 1; }));
    EXPECT_NE(p.call("getTotalUnreadMsgCount", Json::object()), 0) << "no server to ask";

    // Back on the same port; a message arrives for the user before the client is back.
    localstack::ServerOptions o;
    // The same directory keeps the users, their messages and whatever the token is checked
    // against, so the client can return without a new sign-in.
    o.dataDir = dir.path();
    o.port = port;
    server = std::make_unique<localstack::LocalServer>(o);
    server->start();
    std::vector<localstack::Push> pushes;
    server->im().send("10004",
                      Json{{"clientMsgID", "while_away"},
                           {"contentType", 101},
                           {"textElem", {{"content", "are you back?"}}}},
                      "10001", {}, pushes);
    // With the client not yet back, this push has no connection to go to. The message must
    // therefore reach it through the catching up, and once only, as the count below demands.
    server->gateway().deliver(pushes);

    // Given longer than the usual ten seconds, because the client may be waiting between two
    // attempts when the server returns.
    ASSERT_TRUE(waitUntil([&] { return p.count("onConnectSuccess") == 2; }, 15'000));
    ASSERT_TRUE(waitUntil([&] { return p.count("onRecvNewMessage") == 1; }));
    for (const auto &[type, args] : p.events) {
        if (type != "onRecvNewMessage") continue;
        // The message is JSON text inside the event's JSON and needs a parse of its own.
        const Json m = localstack::parseJson(args["data"]["message"].get<std::string>());
        EXPECT_EQ(m["clientMsgID"], "while_away");
    }
    EXPECT_TRUE(waitUntil([&] { return p.count("onSyncServerFinish") == 2; }));
    EXPECT_EQ(p.call("getTotalUnreadMsgCount", Json::object()), 0);
}
