/*
 * Covers the helpers that signalling rests on: building the connect URL, naming the network,
 * deciding which URLs may carry the token, HTTP gets and the WebSocket wrapper. The URL, network
 * and token tests need no server; the others talk to a FakeRoomServer and time out by a FakeClock
 * that the test moves by hand. Those tests first pump the event loop to a known state and then act
 * or advance the clock. Before asserting that something did not happen, they make a server round
 * trip so that it had the chance to.
 */
#include "roomwire/src/core/roomwire_web_socket.h"
#include "roomwire/src/core/utils.h"
#include "roomwire/src/support/exceptions.h"
#include "tests/roomwire/signal/signal_fixture.h"

#include "testing/fake_connectivity.h"

#include <QUrlQuery>

using roomwire::BuildUriOptions;
using roomwire::RoomwireWebSocketIO;
using roomwire::Utils;
using testing_support::pumpUntil;
using testing_support::runTask;

TEST(BuildUriTest, SchemesPathsAndQueries) {
    // Test mode makes the network word in the expected tail a fixed one, so it has to stay on for
    // all the buildUri() calls below.
    RoomTestMode mode;
    struct Case {
        const char *url;
        BuildUriOptions options;
        bool adaptive;
        const char *expected;
    };
    // The end of the query that is the same in all cases. The options' own parameters come before
    // it, and since whole strings are compared, parameter order counts too.
    const std::string tail = "&protocol=16&client_protocol=2&capabilities=CAP_COMPRESSION_"
                             "DEFLATE_RAW&sdk=" +
                             std::string(roomwire::kSdkIdentifier) +
                             "&version=2.14.0&network=wifi&os=test";
    BuildUriOptions validate;
    validate.validate = true;
    BuildUriOptions forced;
    forced.forceSecure = true;
    // Copied from `validate`, so both flags are on: validation keeps an HTTP scheme and forcing
    // makes it https, where `forced` alone gives wss.
    BuildUriOptions forcedValidate = validate;
    forcedValidate.forceSecure = true;
    BuildUriOptions resume;
    resume.reconnect = true;
    // The reason goes out as the enum's number, here reconnect_reason=1.
    resume.reconnectReason = roomproto::RR_SIGNAL_DISCONNECTED;
    resume.sid = QStringLiteral("PA_1");
    BuildUriOptions sidOnly;
    sidOnly.sid = QStringLiteral("PA_1");
    const Case cases[] = {
        {"https://h.example/seg//?x=1",
         {},
         false,
         "wss://h.example/seg/rtc?auto_subscribe=1&adaptive_stream=0"},
        {"https://h.example/seg//", validate, false,
         "https://h.example/seg/rtc/validate?auto_subscribe=1&adaptive_stream=0"},
        {"http://h.example:8080",
         {},
         true,
         "ws://h.example:8080/rtc?auto_subscribe=1&adaptive_stream=1"},
        {"http://h.example", validate, false,
         "http://h.example/rtc/validate?auto_subscribe=1&adaptive_stream=0"},
        {"http://h.example/a/b", forced, false,
         "wss://h.example/a/b/rtc?auto_subscribe=1&adaptive_stream=0"},
        {"ws://h.example", forcedValidate, false,
         "https://h.example/rtc/validate?auto_subscribe=1&adaptive_stream=0"},
        {"wss://h.example", resume, false,
         "wss://h.example/rtc?auto_subscribe=1&adaptive_stream=0&reconnect=1&reconnect_reason=1&"
         "sid=PA_1"},
        // Without `reconnect` the sid is not sent.
        {"wss://h.example", sidOnly, false,
         "wss://h.example/rtc?auto_subscribe=1&adaptive_stream=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        roomwire::RoomOptions room;
        room.adaptiveStream = c.adaptive;
        const QUrl url = runTask(Utils::buildUri(c.url, {}, room, c.options));
        // FullyEncoded compares the text as it is sent; QUrl's default formatting may show some
        // escapes decoded.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(), c.expected + tail);
    }
}

TEST(BuildUriTest, EncodesTheSid) {
    RoomTestMode mode;
    BuildUriOptions o;
    o.reconnect = true;
    // Holds the characters that separate query parameters. Unescaped, this sid would end at "a"
    // and a parameter named b would follow it.
    o.sid = QStringLiteral("a&b=c d");
    const QUrl url = runTask(Utils::buildUri("wss://h.example", {}, {}, o));
    EXPECT_EQ(QUrlQuery(url).queryItemValue("sid", QUrl::FullyDecoded), "a&b=c d");
    // auto_subscribe, adaptive_stream, reconnect and sid, plus the seven of the common tail, make
    // 11. A split sid would make 12; no reason was set, so there is no reconnect_reason.
    EXPECT_EQ(QUrlQuery(url).queryItems().size(), 11);
}

TEST(NetworkTypeTest, FirstMatchingRuleWins) {
    using K = platform::ConnectivityKind;
    // The order of the rules decides, not the order of the list: {vpn, other} gives "other"
    // although vpn comes first. An empty list and a lone `none` both give "empty".
    const std::pair<platform::ConnectivityList, const char *> cases[] = {
        {{K::wifi, K::vpn}, "wifi"},
        {{K::ethernet}, "wired"},
        {{K::mobile, K::wifi}, "cellular"},
        {{}, "empty"},
        {{K::none}, "empty"},
        {{K::bluetooth}, "bluetooth"},
        {{K::vpn, K::other}, "other"},
        {{K::vpn}, "vpn"},
    };
    // Test mode must be off here, or getNetworkType() would give its fixed word whatever
    // FakeConnectivity reports.
    RoomTestMode mode(false);
    testing_support::FakeConnectivity connectivity;
    for (const auto &[list, word] : cases) {
        SCOPED_TRACE(word);
        // Checks the mapping by itself and then through the platform's connectivity, so the two
        // cannot drift apart.
        EXPECT_EQ(roomwire::networkWordFor(list), word);
        connectivity.setCurrent(list);
        EXPECT_EQ(runTask(Utils::getNetworkType()), word);
    }
    // Built while `mode` still exists, so its setting holds until the test ends. The same {none}
    // that gave "empty" above now gives "wifi".
    RoomTestMode on;
    connectivity.setCurrent({K::none});
    EXPECT_EQ(runTask(Utils::getNetworkType()), "wifi");
}

TEST(TokenTransportTest, OnlyTlsOrLoopbackMayCarryTheToken) {
    const std::pair<const char *, bool> cases[] = {
        {"wss://rooms.example", true},
        {"https://rooms.example", true},
        {"WSS://rooms.example", true},
        {"ws://rooms.example", false},
        {"http://rooms.example", false},
        {"ws://127.0.0.1:7880", true},
        {"ws://127.8.9.1", true},
        {"ws://[::1]:80", true},
        {"ws://localhost:80", true},
        {"ws://192.168.1.2", false},
        {"ws://127.0.0.1.evil.example", false},
    };
    for (const auto &[url, allowed] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(roomwire::mayCarryAccessToken(QUrl(url)), allowed);
    }
    EXPECT_TRUE(roomwire::isSecureScheme(QUrl("https://x")));
    EXPECT_FALSE(roomwire::isSecureScheme(QUrl("ftp://x")));
}

class SdkHttpGetTest : public ::testing::Test {
protected:
    // Declared before the server, so it is destroyed after it.
    testing_support::FakeClock clock;
    testing_support::FakeRoomServer server;
};

TEST_F(SdkHttpGetTest, AnyStatusIsAResponseAndSilenceTimesOut) {
    // A 418 comes back as an ordinary result with its body. Callers have to look at statusCode,
    // since no exception tells them of it.
    server.onHttp("/x", {418, "teapot"});
    const auto got = runTask(roomwire::sdkHttpGet(QUrl(server.httpUrl("/x")), {{"A", "b"}}));
    EXPECT_EQ(got.statusCode, 418);
    EXPECT_EQ(got.body, "teapot");
    EXPECT_EQ(server.httpRequests().back().header("A").value_or(""), "b");

    // This route takes the request and leaves it unanswered, so the time-out is what ends the
    // call.
    server.onHttp("/slow", {200, {}, true});
    auto out = std::make_shared<Outcome>();
    // The lambda captures nothing and gets its values as parameters, because parameters are copied
    // into the coroutine's frame. Captures would live in the temporary lambda object, which is
    // gone after this statement while the coroutine is still suspended.
    kit::Task<> run = [](QUrl u, std::shared_ptr<Outcome> o) -> kit::Task<> {
        try {
            auto t = roomwire::sdkHttpGet(u, {});
            co_await std::move(t);
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(QUrl(server.httpUrl("/slow")), out);
    // The second request, after the one to /x. The clock moves once it has arrived, so the time
    // passes with the request in flight.
    ASSERT_TRUE(pumpUntil([&] { return server.httpRequests().size() == 2; }));
    // Tests both sides of the limit: one millisecond short the task is still pending, and one more
    // ends it.
    clock.advance(roomwire::kSdkHttpTimeoutMs - 1);
    ASSERT_TRUE(server.roundTrip());
    EXPECT_FALSE(out->done);
    clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    EXPECT_NE(kit::describe(out->error).find("TimeoutException"), std::string::npos)
        << kit::describe(out->error);
}

class WebSocketIOTest : public ::testing::Test {
protected:
    // The handlers capture `this` and write to the fixture's fields, so the socket must not
    // outlive the fixture. A test that opens more than one socket has to reset `frames` and `ends`
    // itself.
    std::unique_ptr<RoomwireWebSocketIO> open() {
        roomwire::WebSocketEventHandlers handlers{
            [this](const roomwire::WebSocketFrame &f) { frames.push_back(f); }, [this] { ++ends; }};
        return runTask(RoomwireWebSocketIO::connect(QUrl(server.wsUrl("/rtc")), {{"X-T", "1"}},
                                                    handlers, 10'000));
    }

    testing_support::FakeClock clock;
    LogCapture logs;
    testing_support::FakeRoomServer server;
    std::vector<roomwire::WebSocketFrame> frames;
    int ends = 0;
};

TEST_F(WebSocketIOTest, PassesFramesOnAndReportsTheEndOnceFromEitherSide) {
    // Either way there must be one end report, a closed state and no connection left. When the
    // server closes, dispose() runs after the report was seen, so a second report from it would
    // raise `ends` to 2.
    for (const bool serverCloses : {true, false}) {
        SCOPED_TRACE(serverCloses ? "server closes" : "wrapper disposes");
        ends = 0;
        frames.clear();
        auto ws = open();
        EXPECT_EQ(server.upgrades().back().header("X-T").value_or(""), "1");
        server.sendText("t");
        server.sendBinary("b");
        ASSERT_TRUE(pumpUntil([&] { return frames.size() == 2; }));
        // A text frame arrives as QString and a binary one as QByteArray; std::get throws if a
        // frame holds the other kind.
        EXPECT_EQ(std::get<QString>(frames[0]), "t");
        EXPECT_EQ(std::get<QByteArray>(frames[1]), "b");
        if (serverCloses) {
            server.closeConnection();
            ASSERT_TRUE(pumpUntil([&] { return ends == 1; }));
            runTask(ws->dispose());
        } else {
            runTask(ws->dispose());
            EXPECT_EQ(ends, 1); // reported before the disposal completed
        }
        // Gives a duplicate report time to arrive, and the server time to notice the close.
        ASSERT_TRUE(server.roundTrip());
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(ws->readyState(), RoomwireWebSocketIO::closed);
        EXPECT_EQ(server.openConnections(), 0);
    }
}

TEST_F(WebSocketIOTest, AMessageOverTheLimitEndsTheSocketInsteadOfBeingBuffered) {
    auto ws = open();
    // A message of exactly the limit is delivered. One byte more ends the socket and adds no
    // frame, so `frames` stays at 1.
    server.sendBinary(QByteArray(RoomwireWebSocketIO::kMaxMessageBytes, 'a'));
    ASSERT_TRUE(pumpUntil([&] { return frames.size() == 1; }, 10'000));
    server.sendBinary(QByteArray(RoomwireWebSocketIO::kMaxMessageBytes + 1, 'b'));
    ASSERT_TRUE(pumpUntil([&] { return ends == 1; }, 10'000));
    EXPECT_EQ(frames.size(), 1u);
    runTask(ws->dispose());
}

TEST_F(WebSocketIOTest, SendsOnlyWhileOpen) {
    auto ws = open();
    roomproto::SignalRequest r;
    r.set_ping(7);
    ws->send(QByteArray::fromStdString(r.SerializeAsString()));
    ASSERT_TRUE(pumpUntil([&] { return !server.received().empty(); }));
    // Starts the disposal without waiting for it, so the next send falls while it is under way.
    // The coroutine holds a raw pointer, which stays valid because `ws` lives until the disposal
    // has ended.
    auto disposing = start([](RoomwireWebSocketIO *w) -> kit::Task<> {
        auto t = w->dispose();
        co_await std::move(t);
    }(ws.get()));
    ws->send(QByteArray::fromStdString(r.SerializeAsString()));
    ASSERT_TRUE(pumpUntil([&] { return disposing->done; }));
    ws->send(QByteArray::fromStdString(r.SerializeAsString()));
    ASSERT_TRUE(server.roundTrip());
    // Of the three sends, just the one made while open arrived. The other two are dropped without
    // an exception, so callers need not check the state first.
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(WebSocketIOTest, FailsToConnectWithTheFixedMessage) {
    server.setUpgrade(testing_support::FakeRoomServer::Upgrade::refuse, 403, "no");
    try {
        open();
        // Without this line a connect that succeeded would let the test pass.
        ADD_FAILURE() << "opened";
    } catch (const roomwire::WebSocketException &e) {
        // Neither the 403 nor the body "no" shows in the message; the failure is also logged,
        // once, at SEVERE.
        EXPECT_EQ(e.message(), "Failed to connect");
    }
    const auto severe = logs.messages(roomwire::Level::SEVERE);
    ASSERT_EQ(severe.size(), 1u);
    EXPECT_EQ(severe[0].rfind("[WebSocketIO] did throw ", 0), 0u);
}

TEST_F(WebSocketIOTest, ASocketThatOpensAfterTheTimeOutIsNeverUsed) {
    // The upgrade stays unanswered until releaseHeldUpgrades(), so the connect times out with the
    // server already reached.
    server.setUpgrade(testing_support::FakeRoomServer::Upgrade::hold);
    auto out = std::make_shared<Outcome>();
    roomwire::WebSocketEventHandlers handlers{[this](const auto &f) { frames.push_back(f); },
                                              [this] { ++ends; }};
    kit::Task<> run = [](QUrl u, roomwire::WebSocketEventHandlers h,
                         std::shared_ptr<Outcome> o) -> kit::Task<> {
        try {
            auto t = RoomwireWebSocketIO::connect(u, {}, h, 10'000);
            auto ws = co_await std::move(t);
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(QUrl(server.wsUrl("/rtc")), handlers, out);
    ASSERT_TRUE(pumpUntil([&] { return server.heldUpgrades() == 1; }));
    clock.advance(10'000);
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    EXPECT_NE(kit::describe(out->error).find("TimeoutException"), std::string::npos);
    // The answer comes after the caller got its TimeoutException and so never received a socket to
    // dispose. The wrapper has to close the late one itself, passing on no frame and reporting no
    // end.
    server.releaseHeldUpgrades();
    // This round trip lets the late opening be handled, and the next one does the same for the
    // frame.
    ASSERT_TRUE(server.roundTrip());
    server.sendBinary("late");
    ASSERT_TRUE(server.roundTrip());
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(server.openConnections(), 0);
}
