/*
 * Drives a SignalClient against local servers and checks what goes over the wire, which events
 * come out and which state the client is left in. A test usually scripts the fake server first
 * (how it answers the upgrade, the validation request and a new connection), then connects, then
 * compares event texts and recorded requests. Time moves through the fixture's clock, so limits
 * are tested one millisecond before they fall due and again on the spot. Work is asynchronous: an
 * expected result is pumped for until it shows, while a check that nothing more happened usually
 * follows a server round trip, which gives a stray frame or event time to arrive.
 */
#include "tests/roomwire/signal/signal_fixture.h"

#include "roomwire/src/proto/oneof_cases.h"
#include "roomwire/src/support/exceptions.h"
#include "testing/fake_connectivity.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <limits>

using roomwire::ConnectException;
using roomwire::ConnectionErrorReason;
using roomwire::ConnectionState;
using testing_support::FakeClock;
using testing_support::FakeRoomServer;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

// Keeps the order and any repeats of the query, so comparing the result with a list checks the
// order of the parameters as well as their presence.
std::vector<std::string> queryKeys(const QUrlQuery &q) {
    std::vector<std::string> keys;
    for (const auto &[k, v] : q.queryItems())
        keys.push_back(k.toStdString());
    return keys;
}

// Names the oneof case that is set, for example "SignalRequest_Message.mute", so that a failed
// comparison prints words and not numbers.
std::string member(const roomproto::SignalRequest &r) {
    return roomproto::toString(roomproto::whichMessage(r));
}

std::vector<std::string> members(const std::vector<roomproto::SignalRequest> &list) {
    std::vector<std::string> out;
    for (const auto &r : list)
        out.push_back(member(r));
    return out;
}

// A WebSocket server that completes the upgrade and then reads nothing more.
class DeafWebSocketServer {
public:
    DeafWebSocketServer() {
        // Port 0 lets the system pick a free port, which wsUrl() reads back; parallel runs
        // therefore don't collide on a fixed number.
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // emptied until it gives null.
            while (QTcpSocket *s = _server.nextPendingConnection()) {
                // The vector takes over ownership here, although Qt also made the socket a child
                // of the server; the order of the two fields below keeps that from ending in a
                // double delete.
                _sockets.emplace_back(s);
                // The socket is also the context object, so the handler goes away with the socket
                // whose pointer it captured.
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (s->property("upgraded").toBool()) return; // deaf from here on
                    // The request may come in pieces. Peeking leaves the bytes where they are, so
                    // the next readyRead sees the request from its start again until the blank
                    // line has arrived.
                    const QByteArray request = s->peek(s->bytesAvailable());
                    if (!request.contains("\r\n\r\n")) return;
                    // Takes the request out of the buffer; the copy made by peek is the one that
                    // gets parsed below.
                    s->readAll();
                    QByteArray key;
                    // Header names are matched in lower case because HTTP ignores their case.
                    // Splitting at the line feed leaves a carriage return at the end, which
                    // trimmed() removes: " abc==\r" becomes "abc==".
                    for (const QByteArray &line : request.split('\n'))
                        if (line.toLower().startsWith("sec-websocket-key:"))
                            key = line.mid(line.indexOf(':') + 1).trimmed();
                    // The WebSocket handshake requires this answer: the client's key with the
                    // protocol's fixed GUID appended, hashed with SHA-1 and written in Base64. A
                    // client fails the connection if the value doesn't match its key.
                    const QByteArray accept =
                        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                 QCryptographicHash::Sha1)
                            .toBase64();
                    s->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                             "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                             accept + "\r\n\r\n");
                    // Set once the answer is written, so that later calls of this handler return
                    // at the top and read nothing.
                    s->setProperty("upgraded", true);
                    // Takes in no more than a byte from here on, so what the client sends stays
                    // in the connection's buffers.
                    s->setReadBufferSize(1);
                });
            }
        });
    }
    QString wsUrl() const { return QStringLiteral("ws://127.0.0.1:%1/").arg(_server.serverPort()); }
    // Counts the sockets accepted so far, not those still open, since entries are not removed when
    // a connection ends.
    std::size_t connections() const { return _sockets.size(); }

private:
    QTcpServer _server;
    // Must stay below _server. Members are destroyed in reverse order, so the sockets go first and
    // take themselves off the server's list of children; the other way round the server would
    // delete them and these pointers would delete them again.
    std::vector<std::unique_ptr<QTcpSocket>> _sockets;
};

} // namespace

using SignalConnectTest = SignalClientFixture;

// Compares the raw query as one string, which pins the order and the encoding of the parameters as
// well as their values.
TEST_F(SignalConnectTest, FirstConnectSendsTheQueryInOrderAndTheBearerHeader) {
    connectOk("/base/");
    ASSERT_EQ(server.upgrades().size(), 1u);
    const auto &up = server.upgrades()[0];
    // The base path was given with a slash at its end, and the joined path still has a single one.
    // The next test passes "/base" without it and gets the same kind of path.
    EXPECT_EQ(up.path, "/base/rtc");
    EXPECT_EQ(up.rawQuery.toStdString(),
              "auto_subscribe=1&adaptive_stream=0&protocol=16&client_protocol=2&"
              "capabilities=CAP_COMPRESSION_DEFLATE_RAW&sdk=" +
                  std::string(roomwire::kSdkIdentifier) + "&version=2.14.0&network=wifi&os=test");
    EXPECT_EQ(up.header("Authorization").value_or(""), "Bearer tok123");
    EXPECT_EQ(client->connectionState(), ConnectionState::connected);
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(events,
              (std::vector<std::string>{"SignalConnectingEvent()", "SignalConnectedEvent()"}));
}

// After a refused upgrade the client asks the validation URL, and that answer decides the error.
// In these cases a status other than 200 becomes a ConnectException with the body as its message,
// and 401 and 403 count as NotAllowed. With 200 the validation has no complaint, so the socket's
// own error is raised.
TEST_F(SignalConnectTest, ARefusedUpgradeIsExplainedByTheValidationRequest) {
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        std::string type;
        std::string message;
        ConnectionErrorReason reason;
    };
    const Case cases[] = {
        {"401", 401, "invalid token", "ConnectException", "invalid token",
         ConnectionErrorReason::NotAllowed},
        {"403", 403, "no room", "ConnectException", "no room", ConnectionErrorReason::NotAllowed},
        // The HTTP client hands a redirect over without its body.
        {"302", 302, "moved", "ConnectException", "", ConnectionErrorReason::InternalError},
        {"200", 200, "fine", "WebSocketException", "Failed to connect",
         ConnectionErrorReason::InternalError},
    };
    // The refusal is the same for all rounds, so differences between the errors can only come from
    // the validation answer.
    server.setUpgrade(FakeRoomServer::Upgrade::refuse, 401, "no");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        server.onHttp("/base/rtc/validate", {c.status, c.body});
        auto out = connect("/base");
        ASSERT_TRUE(out->error);
        EXPECT_EQ(client->connectionState(), ConnectionState::disconnected);
        try {
            // The handlers below tell the two expected types apart by comparing with c.type. An
            // exception of another type leaves the test body and fails it.
            std::rethrow_exception(out->error);
        } catch (const ConnectException &e) {
            EXPECT_EQ(c.type, "ConnectException");
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(e.statusCode(), c.status);
        } catch (const roomwire::WebSocketException &e) {
            EXPECT_EQ(c.type, "WebSocketException");
            EXPECT_EQ(e.message(), c.message);
        }
        ASSERT_TRUE(waitEvents(2));
        EXPECT_EQ(
            events,
            (std::vector<std::string>{
                "SignalConnectingEvent()",
                "SignalDisconnectedEvent(reason: DisconnectReason.signalingConnectionFailure)"}));
        // The server keeps the requests of earlier rounds as well, so the last one belongs to this
        // round.
        const auto &v = server.httpRequests().back();
        EXPECT_EQ(v.header("Authorization").value_or(""), "Bearer tok123");
        // The validation request carries the same parameters in the same order as the upgrade.
        // Their names are enough here, as the values are checked in the test above.
        EXPECT_EQ(queryKeys(v.query()),
                  (std::vector<std::string>{"auto_subscribe", "adaptive_stream", "protocol",
                                            "client_protocol", "capabilities", "sdk", "version",
                                            "network", "os"}));
    }
}

// Uses the refusal and the validation answer of the 401 case above, but with the reconnect flag
// set. A resume skips the validation request and reports no disconnected event; the caller learns
// of the failure from the error alone.
TEST_F(SignalConnectTest, AFailedResumeRaisesItsOwnErrorWithoutValidationOrEvent) {
    server.setUpgrade(FakeRoomServer::Upgrade::refuse, 401, "no");
    server.onHttp("/rtc/validate", {401, "invalid token"});
    auto out = connect("/", true, roomproto::RR_SIGNAL_DISCONNECTED);
    ASSERT_TRUE(out->error);
    EXPECT_EQ(kit::describe(out->error), "WebSocketException: Failed to connect");
    EXPECT_TRUE(server.httpRequests().empty());
    ASSERT_TRUE(waitEvents(1));
    // The round trip gives a late disconnected event the chance to arrive before the list is
    // compared.
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(events, (std::vector<std::string>{"SignalReconnectingEvent()"}));
    // The state still falls back from reconnecting to disconnected, even though no event says so.
    EXPECT_EQ(client->connectionState(), ConnectionState::disconnected);
}

TEST_F(SignalConnectTest, ASilentUpgradeFailsAfterTenSecondsOfTheClock) {
    server.setUpgrade(FakeRoomServer::Upgrade::silent);
    server.onHttp("/rtc/validate", {200, "ok"});
    // start() leaves the task running, so the clock can be moved while the connect is still
    // waiting.
    auto out = start(client->connect(server.wsUrl("/"), "tok123", {}, {}));
    // Moves the clock only after the request has reached the server, when the connect is surely
    // under way.
    ASSERT_TRUE(pumpUntil([&] { return server.upgrades().size() == 1; }));
    // 9,999 ms must not be enough; the single millisecond added further down makes it 10,000 and
    // ends the wait.
    clock.advance(9'999);
    ASSERT_TRUE(server.roundTrip());
    EXPECT_FALSE(out->done);
    clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    // The validation answers 200, so the socket's own time-out is the failure.
    EXPECT_TRUE(out->error);
    try {
        std::rethrow_exception(out->error);
    } catch (const kit::TimeoutError &) {
    } catch (...) {
        ADD_FAILURE() << kit::describe(std::current_exception());
    }
    // The server never completed an upgrade, so the failure didn't come from a connection that
    // opened and was lost.
    EXPECT_EQ(server.acceptedConnections(), 0);
}

// The upgrade is refused without the clock having moved, so the full ten seconds belong to the
// validation request. Its time-out reaches the caller as a TimeoutError, and the disconnected
// event is reported all the same.
TEST_F(SignalConnectTest, ASilentValidationRequestGivesUpAfterTenSeconds) {
    server.setUpgrade(FakeRoomServer::Upgrade::refuse, 401, "no");
    // The last field makes the server take the request and leave it unanswered.
    server.onHttp("/rtc/validate", {200, {}, true});
    auto out = start(client->connect(server.wsUrl("/"), "tok123", {}, {}));
    ASSERT_TRUE(pumpUntil([&] { return server.httpRequests().size() == 1; }));
    clock.advance(9'999);
    ASSERT_TRUE(server.roundTrip());
    EXPECT_FALSE(out->done);
    clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    try {
        std::rethrow_exception(out->error);
    } catch (const kit::TimeoutError &) {
    } catch (...) {
        ADD_FAILURE() << kit::describe(std::current_exception());
    }
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(events.back(),
              "SignalDisconnectedEvent(reason: DisconnectReason.signalingConnectionFailure)");
}

// The check comes before any change of state: no event is raised and the client stays
// disconnected. An http URL is turned down like a ws one, and an address in a private range counts
// as another machine too, while a loopback URL is accepted elsewhere in these tests.
TEST_F(SignalConnectTest, TheTokenIsNeverSentInTheClearToAnotherMachine) {
    const char *urls[] = {"ws://192.0.2.10:7880/", "http://rooms.example.invalid/",
                          "ws://10.0.0.5/base"};
    for (const char *url : urls) {
        SCOPED_TRACE(url);
        auto out = start(client->connect(url, "tok123", {}, {}));
        ASSERT_TRUE(pumpUntil([&] { return out->done; }));
        try {
            std::rethrow_exception(out->error);
        } catch (const ConnectException &e) {
            EXPECT_NE(e.message().find("unencrypted"), std::string::npos);
            EXPECT_EQ(e.reason(), ConnectionErrorReason::InternalError);
        } catch (...) {
            ADD_FAILURE() << kit::describe(std::current_exception());
        }
    }
    ASSERT_TRUE(server.roundTrip());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(client->connectionState(), ConnectionState::disconnected);
    // The token must not show up in the log either, for instance as part of a message about the
    // refused URL.
    for (const auto &r : logs.records)
        EXPECT_EQ(r.message.find("tok123"), std::string::npos) << r.message;
}

// The old socket's end is reported while the clean-up of the next connect runs, so the fresh
// connection never sees it afterwards.
TEST_F(SignalConnectTest, ASecondConnectReportsTheOldSocketsEndFirst) {
    connectOk();
    connectOk();
    // Two events from the first connect, one for the old socket's end and two from the second
    // connect.
    ASSERT_TRUE(waitEvents(5));
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(events, (std::vector<std::string>{
                          "SignalConnectingEvent()", "SignalConnectedEvent()",
                          "SignalDisconnectedEvent(reason: DisconnectReason.disconnected)",
                          "SignalConnectingEvent()", "SignalConnectedEvent()"}));
    EXPECT_EQ(client->connectionState(), ConnectionState::connected);
    // Just the new connection is left; the first one was closed and not merely forgotten.
    EXPECT_EQ(server.openConnections(), 1);
}

TEST_F(SignalConnectTest, TheOldSocketsEndComesFirstEvenWhenTheServerNeverAnswersTheClose) {
    DeafWebSocketServer deaf;
    auto first = start(client->connect(deaf.wsUrl(), "tok123", {}, {}, false, {}));
    ASSERT_TRUE(pumpUntil([&] { return first->done; }));
    ASSERT_FALSE(first->error) << kit::describe(first->error);
    // More than the connection's buffers hold: the server reads none of it, so closing the old
    // socket cannot finish (its close never reaches the server) until the client gives up.
    for (int i = 0; i < 4; ++i)
        client->sendOffer({"offer", std::string(8 * 1024 * 1024, 'v')});
    FakeClock::flush();

    auto second = start(client->connect(deaf.wsUrl(), "tok123", {}, {}, false, {}));
    FakeClock::flush();
    EXPECT_FALSE(second->done) << "waits for the old socket's close";
    // These are the first connect's two events. The second connect doesn't even report that it is
    // connecting before the old socket is dealt with.
    EXPECT_EQ(events.size(), 2u);
    // Once the close wait has passed, the client gives up on the old socket and the second connect
    // goes on.
    clock.advance(roomwire::RoomwireWebSocketIO::kCloseWaitMs);
    ASSERT_TRUE(pumpUntil([&] { return second->done; }));
    ASSERT_FALSE(second->error) << kit::describe(second->error);
    ASSERT_TRUE(waitEvents(5));
    EXPECT_EQ(events, (std::vector<std::string>{
                          "SignalConnectingEvent()", "SignalConnectedEvent()",
                          "SignalDisconnectedEvent(reason: DisconnectReason.disconnected)",
                          "SignalConnectingEvent()", "SignalConnectedEvent()"}));
    // Both connects went to this server, and the count includes the connection that was given up.
    EXPECT_EQ(deaf.connections(), 2u);
}

TEST_F(SignalConnectTest, TheServerClosingTheSocketReportsDisconnected) {
    connectOk();
    // The client didn't ask for this end, yet it is reported with the same reason as the end of a
    // socket that the client closed itself.
    server.closeConnection();
    ASSERT_TRUE(waitEvents(3));
    EXPECT_EQ(events.back(), "SignalDisconnectedEvent(reason: DisconnectReason.disconnected)");
    EXPECT_EQ(client->connectionState(), ConnectionState::disconnected);
}

// The connect coroutine kept `this` across the socket's opening.
TEST_F(SignalConnectTest, AClientDestroyedWhileConnectingIsNotTouchedWhenTheSocketOpens) {
    // Both ways out of the wait are tried, since the coroutine resumes along a different path for
    // success and for failure.
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "the socket opens" : "the socket fails");
        server.setUpgrade(FakeRoomServer::Upgrade::hold);
        auto out = start(client->connect(server.wsUrl("/"), "tok123", {}, {}, false, {}));
        // The held upgrade is the sign that the connect is suspended in the middle of opening its
        // socket; destroying the client sooner would test something else.
        ASSERT_TRUE(pumpUntil([&] { return server.heldUpgrades() == 1; }));
        // The listener came from the client, so it is disposed while the client still exists.
        runTask(listener->dispose());
        client.reset();
        if (opens) {
            server.releaseHeldUpgrades();
        } else {
            clock.advance(60'000); // past the connect time-out
        }
        ASSERT_TRUE(pumpUntil([&] { return out->done; }));
        // The caller gets an error even if the socket opened, because there is no client left to
        // own the connection.
        EXPECT_TRUE(out->error);
        // A socket that opened after the client had gone must be closed as well and not be left
        // hanging on the server.
        EXPECT_TRUE(pumpUntil([&] { return server.openConnections() == 0; }));
        // The fixture's own client for the next round and the tear-down.
        client = std::make_unique<roomwire::SignalClient>();
        listener = client->createListener(true);
    }
}

using SignalResumeTest = SignalClientFixture;

TEST_F(SignalResumeTest, QueuesRequestsWhileReconnectingAndSendsOnlyTheKeptOnes) {
    // The zeros switch the keep-alive off; otherwise pings could turn up among the requests that
    // are compared below.
    server.sendOnConnect(joinResponse(0, 0, "PA_7"));
    connectOk();
    // The resume takes the sid from the join response, so that response must have been handled
    // before the next connect.
    ASSERT_TRUE(pumpUntil([&] { return client->participantSid() == QString("PA_7"); }));

    // The resumed connection gets no second join response, which would add an event to the list.
    server.clearOnConnect();
    // Holding the upgrade keeps the client in the reconnecting state for as long as the requests
    // below need.
    server.setUpgrade(FakeRoomServer::Upgrade::hold);
    auto out = start(
        client->connect(server.wsUrl("/"), "tok123", {}, {}, true, roomproto::RR_PUBLISHER_FAILED));
    ASSERT_TRUE(pumpUntil([&] { return server.heldUpgrades() == 1; }));
    ASSERT_EQ(client->connectionState(), ConnectionState::reconnecting);

    client->sendMuteTrack("TR_1", true);
    client->sendIceCandidate({"candidate:1 1 udp 1 127.0.0.1 5000 typ host", "0", 0},
                             roomproto::PUBLISHER);
    client->sendAnswer({"answer", "v=0"});
    client->sendUpdateTrackSettings({});
    // Four requests were made and two are queued: the mute and the track settings. The candidate
    // and the answer are dropped, and the list received further down confirms which ones survived.
    EXPECT_EQ(client->queuedRequests(), 2u);

    server.releaseHeldUpgrades();
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    ASSERT_FALSE(out->error) << kit::describe(out->error);

    const auto &up = server.upgrades().back();
    EXPECT_EQ(queryKeys(up.query()),
              (std::vector<std::string>{"auto_subscribe", "adaptive_stream", "reconnect",
                                        "reconnect_reason", "sid", "protocol", "client_protocol",
                                        "capabilities", "sdk", "version", "network", "os"}));
    EXPECT_EQ(up.query().queryItemValue("reconnect"), "1");
    // The reason travels as the enum's number, here that of RR_PUBLISHER_FAILED.
    EXPECT_EQ(up.query().queryItemValue("reconnect_reason"), "2");
    EXPECT_EQ(up.query().queryItemValue("sid"), "PA_7");

    ASSERT_TRUE(server.roundTrip());
    // Opening the connection doesn't send the queue. The requests wait until sendQueuedRequests()
    // is called.
    EXPECT_TRUE(server.received().empty());
    client->sendQueuedRequests();
    ASSERT_TRUE(pumpUntil([&] { return server.received().size() >= 2; }));
    // Gives a dropped request time to arrive if it was sent after all, before the whole list is
    // compared.
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(members(server.received()),
              (std::vector<std::string>{"SignalRequest_Message.mute",
                                        "SignalRequest_Message.trackSetting"}));
    EXPECT_EQ(server.received()[0].mute().sid(), "TR_1");
    EXPECT_EQ(client->queuedRequests(), 0u);

    ASSERT_TRUE(waitEvents(5));
    ASSERT_TRUE(server.roundTrip());
    // The old socket ended inside the resume: no disconnect is reported for it.
    EXPECT_EQ(std::vector<std::string>(events.begin() + 3, events.end()),
              (std::vector<std::string>{"SignalReconnectingEvent()", "SignalConnectedEvent()"}));
    EXPECT_EQ(server.openConnections(), 1);
}

// The reason and the sid are unknown here, and both are left out of the URL rather than sent with
// an empty value.
TEST_F(SignalResumeTest, WithoutAJoinResponseTheResumeURLHasNoSid) {
    auto out = connect("/", true, std::nullopt);
    ASSERT_FALSE(out->error) << kit::describe(out->error);
    const QUrlQuery q = server.upgrades().back().query();
    EXPECT_TRUE(q.hasQueryItem("reconnect"));
    EXPECT_FALSE(q.hasQueryItem("reconnect_reason"));
    EXPECT_FALSE(q.hasQueryItem("sid"));
}

using SignalKeepAliveTest = SignalClientFixture;

TEST_F(SignalKeepAliveTest, PingsEveryIntervalCarryTheSameTimestampAndTheLastRtt) {
    // A ping time-out of 2 seconds and a ping interval of 1 second.
    server.sendOnConnect(joinResponse(2, 1));
    connectOk();
    ASSERT_TRUE(waitEvents(3));
    // Searching backwards from position 0 can match at the very start only, so this tests for a
    // prefix.
    EXPECT_EQ(events[2].rfind("SignalJoinResponseEvent(", 0), 0u);

    // One millisecond short of the interval, so no ping may have gone out yet.
    clock.advance(999);
    ASSERT_TRUE(server.roundTrip());
    EXPECT_TRUE(server.received().empty());
    clock.advance(1);
    const std::int64_t firstAt = clock.now();
    // One tick sends two requests, first ping and then ping_req, and both carry the time of that
    // tick.
    ASSERT_TRUE(pumpUntil([&] { return server.received().size() == 2; }));
    ASSERT_TRUE(server.received()[0].has_ping());
    ASSERT_TRUE(server.received()[1].has_ping_req());
    EXPECT_EQ(server.received()[0].ping(), firstAt);
    EXPECT_EQ(server.received()[1].ping_req().timestamp(), firstAt);
    // No pong has come in so far, so there is no round trip to report.
    EXPECT_EQ(server.received()[1].ping_req().rtt(), 0);

    roomproto::SignalResponse pong;
    // A pong for a ping sent 50 ms ago makes the measured round trip at least 50 ms, and the next
    // ping_req must report it.
    pong.mutable_pong_resp()->set_last_ping_timestamp(clock.now() - 50);
    server.send(pong);
    ASSERT_TRUE(pumpUntil([&] { return client->rtt() != 0; }));
    EXPECT_GE(client->rtt(), 50);

    clock.advance(1000);
    ASSERT_TRUE(pumpUntil([&] { return server.received().size() == 4; }));
    EXPECT_EQ(server.received()[2].ping(), clock.now());
    EXPECT_EQ(server.received()[3].ping_req().timestamp(), clock.now());
    EXPECT_GE(server.received()[3].ping_req().rtt(), 50);
}

TEST_F(SignalKeepAliveTest, ASilentServerIsTakenForGoneAfterThePingTimeout) {
    server.sendOnConnect(joinResponse(2, 1));
    connectOk();
    ASSERT_TRUE(waitEvents(3));
    // The pings that fall due at 1,000 ms don't put the limit off: it still runs out at 2,000 ms
    // because the server stays silent.
    clock.advance(1999);
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(events.size(), 3u);
    clock.advance(1);
    ASSERT_TRUE(waitEvents(4));
    EXPECT_EQ(events.back(), "SignalDisconnectedEvent(reason: DisconnectReason.disconnected)");
    EXPECT_EQ(client->connectionState(), ConnectionState::disconnected);
}

TEST_F(SignalKeepAliveTest, PongsKeepTheConnectionAlive) {
    server.setAutoPong(true);
    server.sendOnConnect(joinResponse(2, 1));
    connectOk();
    ASSERT_TRUE(waitEvents(3));
    // Five steps of 1,000 ms go well past the 2,000 ms limit, so the connection can only last if
    // the pongs keep renewing it.
    for (int i = 0; i < 5; ++i) {
        clock.advance(1000);
        // Two requests for each tick: 2 after the first step (i = 0) and 10 after the last (i =
        // 4).
        ASSERT_TRUE(pumpUntil([&] { return server.received().size() == std::size_t(2 * i + 2); }));
        // Lets the pong reach the client before the clock moves again; otherwise the next step
        // could hit the limit with the answer still on its way.
        ASSERT_TRUE(server.roundTrip());
    }
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(client->connectionState(), ConnectionState::connected);
}

// A time-out of 0 turns the keep-alive off altogether, even with a valid interval. An interval of
// 0 stops just the pings, and the connection still ends once the time-out has passed.
TEST_F(SignalKeepAliveTest, NoKeepAliveWithoutPingTimeoutAndNoPingsForAZeroInterval) {
    struct Case {
        const char *name;
        int timeout;
        int interval;
        bool timesOut;
    };
    const Case cases[] = {
        {"timeout 0", 0, 1, false},
        {"interval 0", 2, 0, true},
        // In milliseconds this is 2^39, which a platform timer's int would wrap to 0.
        {"interval beyond the clock's range", 2, 536870912, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The client is used again from round to round. The first case leaves its connection open,
        // so the second connect also reports that socket's end, and the number of events before
        // the join response differs between the cases.
        events.clear();
        server.clearReceived();
        roomproto::SignalResponse join = joinResponse(c.timeout, c.interval);
        connectOk();
        server.send(join);
        // Looks for the join response anywhere in the list, since its position isn't fixed.
        ASSERT_TRUE(pumpUntil([&] {
            for (const auto &e : events)
                if (e.rfind("SignalJoinResponseEvent(", 0) == 0) return true;
            return false;
        }));
        const auto before = events.size();
        // Past the 1 second interval of the first case, where a running keep-alive would have sent
        // a ping, but still short of the 2 second time-out of the others.
        clock.advance(1999);
        ASSERT_TRUE(server.roundTrip());
        EXPECT_TRUE(server.received().empty());
        EXPECT_EQ(events.size(), before);
        // Now 6,999 ms have passed since the join response, far beyond the time-out.
        clock.advance(5000);
        ASSERT_TRUE(server.roundTrip());
        EXPECT_TRUE(server.received().empty());
        // Comparing the two booleans covers both outcomes: still connected for a time-out of 0,
        // disconnected for the others.
        EXPECT_EQ(client->connectionState() == ConnectionState::disconnected, c.timesOut);
    }
}

TEST_F(SignalKeepAliveTest, CleanUpStopsTheKeepAlive) {
    server.sendOnConnect(joinResponse(2, 1));
    connectOk();
    ASSERT_TRUE(waitEvents(3));
    runTask(client->cleanUp());
    // The end of the disposed socket was reported before the clean-up completed.
    ASSERT_TRUE(waitEvents(4));
    EXPECT_EQ(events[3], "SignalDisconnectedEvent(reason: DisconnectReason.disconnected)");
    server.clearReceived();
    // Ten ping intervals and five time-outs; a timer that survived the clean-up would send a
    // request or report a second end.
    clock.advance(10'000);
    ASSERT_TRUE(server.roundTrip());
    EXPECT_TRUE(server.received().empty());
    EXPECT_EQ(events.size(), 4u);
}

using SignalReceiveTest = SignalClientFixture;

TEST_F(SignalReceiveTest, EachResponseMemberBecomesItsEvent) {
    connectOk();
    ASSERT_TRUE(waitEvents(2));
    // A case sets one member of the response and gives the text its event must begin with. The
    // start is enough, as the rest may print a whole message.
    struct Case {
        std::function<void(roomproto::SignalResponse &)> fill;
        std::string expected; // the event text's start
    };
    const Case cases[] = {
        {[](auto &r) { r.mutable_offer()->set_type("offer"); }, "SignalOfferEvent(sd: "},
        {[](auto &r) { r.mutable_answer()->set_type("answer"); }, "SignalAnswerEvent(sd: "},
        {[](auto &r) {
             // The candidate travels as JSON inside a string field; text that doesn't parse gives
             // no event, as a later test shows.
             r.mutable_trickle()->set_candidate_init(
                 R"({"candidate":"candidate:1","sdpMid":"0","sdpMLineIndex":0})");
             r.mutable_trickle()->set_target(roomproto::SUBSCRIBER);
         },
         "SignalTrickleEvent("},
        {[](auto &r) { r.mutable_update()->add_participants()->set_sid("PA_2"); },
         "SignalParticipantUpdateEvent("},
        {[](auto &r) { r.mutable_track_published()->set_cid("c1"); },
         "SignalLocalTrackPublishedEvent(cid: c1"},
        {[](auto &r) { r.mutable_leave()->set_action(roomproto::LeaveRequest_Action_RESUME); },
         "SignalLeaveEvent(canReconnect: false, action: RESUME"},
        {[](auto &r) {
             r.mutable_mute()->set_sid("TR_9");
             r.mutable_mute()->set_muted(true);
         },
         "SignalRemoteMuteTrackEvent(sid: TR_9, muted: true)"},
        {[](auto &r) { r.mutable_speakers_changed()->add_speakers()->set_sid("PA_3"); },
         "SignalSpeakersChangedEvent("},
        {[](auto &r) { r.mutable_room_update()->mutable_room()->set_name("r"); },
         "SignalRoomUpdateEvent("},
        {[](auto &r) { r.mutable_connection_quality()->add_updates(); },
         "SignalConnectionQualityUpdateEvent("},
        {[](auto &r) { r.mutable_stream_state_update()->add_stream_states(); },
         "SignalStreamStateUpdatedEvent("},
        {[](auto &r) { r.mutable_subscribed_quality_update()->set_track_sid("TR_4"); },
         "SignalSubscribedQualityUpdatedEvent(trackSid: TR_4"},
        {[](auto &r) {
             // The track sid is left unset on purpose, and the expected text shows it as empty.
             r.mutable_subscription_permission_update()->set_participant_sid("PA_5");
             r.mutable_subscription_permission_update()->set_allowed(true);
         },
         "SignalSubscriptionPermissionUpdateEvent(participantSid: PA_5, trackSid: , allowed: "
         "true)"},
        {[](auto &r) { r.set_refresh_token("fresh-secret"); },
         "SignalTokenUpdatedEvent(token: <redacted>)"},
        {[](auto &r) { r.mutable_track_unpublished()->set_track_sid("TR_5"); },
         "SignalTrackUnpublishedEvent(trackSid: TR_5)"},
        {[](auto &r) { r.mutable_track_subscribed()->set_track_sid("TR_6"); },
         "SignalLocalTrackSubscribedEvent(trackSid: TR_6)"},
        {[](auto &r) { r.mutable_reconnect(); }, "SignalReconnectResponseEvent("},
        {[](auto &r) {
             r.mutable_request_response()->set_request_id(5);
             r.mutable_request_response()->set_reason(
                 roomproto::RequestResponse_Reason_NOT_ALLOWED);
         },
         "SignalRequestResponseEvent(requestId: 5, reason: NOT_ALLOWED)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        events.clear();
        roomproto::SignalResponse r;
        c.fill(r);
        server.send(r);
        ASSERT_TRUE(waitEvents(1));
        // The first wait ends with one event; the round trip lets a second one arrive, so the
        // count below proves that there was exactly one.
        ASSERT_TRUE(server.roundTrip());
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].rfind(c.expected, 0), 0u) << events[0];
    }
}

// Plain comparisons go wrong with NaN, so levels and scores that aren't finite are replaced by 0
// before the event goes out, while ordinary values pass unchanged.
TEST_F(SignalReceiveTest, NonFiniteLevelsAndScoresArriveAsZero) {
    connectOk();
    ASSERT_TRUE(waitEvents(2));
    std::vector<float> levels, scores;
    // Typed listeners are used because the numbers themselves are needed, not the event's text.
    auto onSpeakers = client->events()->on<roomwire::SignalSpeakersChangedEvent>(
        [&](const roomwire::SignalSpeakersChangedEvent &e) {
            for (const auto &s : e.speakers)
                levels.push_back(s.level());
        });
    auto onQuality = client->events()->on<roomwire::SignalConnectionQualityUpdateEvent>(
        [&](const roomwire::SignalConnectionQualityUpdateEvent &e) {
            for (const auto &u : e.updates)
                scores.push_back(u.score());
        });
    const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 0.75f};
    roomproto::SignalResponse speakers, quality;
    for (float v : values) {
        speakers.mutable_speakers_changed()->add_speakers()->set_level(v);
        quality.mutable_connection_quality()->add_updates()->set_score(v);
    }
    server.send(speakers);
    server.send(quality);
    ASSERT_TRUE(pumpUntil([&] { return levels.size() == 4 && scores.size() == 4; }));
    // A NaN that slipped through would fail this comparison, since NaN isn't equal to anything.
    // 0.75 has an exact float value, so it can be compared directly.
    EXPECT_EQ(levels, (std::vector<float>{0, 0, 0, 0.75f}));
    EXPECT_EQ(scores, (std::vector<float>{0, 0, 0, 0.75f}));
}

TEST_F(SignalReceiveTest, RoomMovedWithATokenUpdatesTheTokenFirst) {
    connectOk();
    ASSERT_TRUE(waitEvents(2));
    std::string token;
    // The event's text hides the token, so the real value has to be read from the event itself.
    auto cancel = client->events()->on<roomwire::SignalTokenUpdatedEvent>(
        [&](const roomwire::SignalTokenUpdatedEvent &e) { token = e.token; });
    // The empty token comes second: it must raise no token event and must leave the value from the
    // first round in place.
    for (const std::string moved : {"tok-moved-secret", ""}) {
        SCOPED_TRACE(moved);
        events.clear();
        roomproto::SignalResponse r;
        r.mutable_room_moved()->mutable_room()->set_name("room2");
        r.mutable_room_moved()->set_token(moved);
        server.send(r);
        // Two events if a token came along, one if it was empty.
        ASSERT_TRUE(waitEvents(moved.empty() ? 1 : 2));
        ASSERT_TRUE(server.roundTrip());
        std::vector<std::string> expected;
        if (!moved.empty()) expected.push_back("SignalTokenUpdatedEvent(token: <redacted>)");
        expected.push_back("SignalRoomMovedEvent(room: room2)");
        EXPECT_EQ(events, expected);
    }
    EXPECT_EQ(token, "tok-moved-secret");
    // Ends the subscription while the variable that its handler writes to still exists.
    runTask(cancel());
}

TEST_F(SignalReceiveTest, FramesItCannotUseChangeNothing) {
    connectOk();
    ASSERT_TRUE(waitEvents(2));
    events.clear();
    server.sendText("hello");
    // These four bytes form a number whose last byte never comes, as the top bit of each announces
    // another, so they can't be parsed as a protobuf message.
    server.sendBinary(QByteArray("\xff\xff\xff\xff", 4));
    roomproto::SignalResponse unknown;
    // A valid response, but of a kind that produces no event in this client.
    unknown.mutable_subscription_response()->set_track_sid("TR_1");
    server.send(unknown);
    roomproto::SignalResponse badTrickle;
    badTrickle.mutable_trickle()->set_candidate_init("not json");
    server.send(badTrickle);
    // Parses without error but has no member set; the INFO message checked at the end speaks of
    // this case.
    server.send(roomproto::SignalResponse());
    roomproto::SignalResponse mute;
    mute.mutable_mute()->set_sid("TR_2");
    server.send(mute);
    // The mute comes last: once it is seen, every frame before it has been handled.
    ASSERT_TRUE(waitEvents(1));
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(events,
              (std::vector<std::string>{"SignalRemoteMuteTrackEvent(sid: TR_2, muted: false)"}));
    EXPECT_EQ(client->connectionState(), ConnectionState::connected);
    const auto warnings = logs.messages(roomwire::Level::WARNING);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "received unknown signal message"),
              warnings.end());
    const auto infos = logs.messages(roomwire::Level::INFO);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "signal message not set"), infos.end());
}

using SignalSendTest = SignalClientFixture;

// The requests must reach the server in the order of the calls, so they are checked by index.
TEST_F(SignalSendTest, RequestOperationsBuildTheirMember) {
    connectOk();
    client->sendOffer({"offer", "v=0 offer"});
    client->sendIceCandidate({"candidate:2", "1", 1}, roomproto::SUBSCRIBER);
    roomproto::TrackPermission p;
    p.set_participant_sid("PA_9");
    client->sendUpdateSubscriptionPermissions({p});
    // Leaving is a task, unlike the calls above, and is run to its end here.
    runTask(client->sendLeave());
    ASSERT_TRUE(pumpUntil([&] { return server.received().size() == 4; }));
    const auto &got = server.received();
    EXPECT_EQ(got[0].offer().type(), "offer");
    EXPECT_EQ(got[0].offer().sdp(), "v=0 offer");
    // Both sides are parsed first, so the order of the keys and the spacing of the JSON don't
    // matter.
    EXPECT_EQ(kit::Value::parse(got[1].trickle().candidate_init()),
              kit::Value::parse(R"({"candidate":"candidate:2","sdpMid":"1","sdpMLineIndex":1})"));
    EXPECT_EQ(got[1].trickle().target(), roomproto::SUBSCRIBER);
    EXPECT_TRUE(got[2].subscription_permission().all_participants());
    EXPECT_EQ(got[2].subscription_permission().track_permissions(0).participant_sid(), "PA_9");
    EXPECT_EQ(got[3].leave().reason(), roomproto::CLIENT_INITIATED);
    EXPECT_EQ(got[3].leave().action(), roomproto::LeaveRequest_Action_DISCONNECT);
    // The leave states its intent through the action; can_reconnect isn't sent at all, which
    // differs from sending false.
    EXPECT_FALSE(got[3].leave().has_can_reconnect());
}

// Queuing is for the reconnecting state. Before the first connect and after disposal a request is
// dropped with a warning, and the two situations have different warnings.
TEST_F(SignalSendTest, RequestsWithoutAnOpenConnectionAreDropped) {
    client->sendMuteTrack("TR_1", true);
    EXPECT_EQ(client->queuedRequests(), 0u);
    connectOk();
    ASSERT_TRUE(server.roundTrip());
    // The mute requested before the connect was not kept back and sent once the connection opened.
    EXPECT_TRUE(server.received().empty());
    runTask(client->dispose());
    client->sendMuteTrack("TR_1", true);
    const auto warnings = logs.messages(roomwire::Level::WARNING);
    // Just the end of the text is compared, so a prefix doesn't matter. One call was made in each
    // of the two situations, hence one warning of each kind.
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string &w) {
                                return w.ends_with("Could not send message, already disposed");
                            }),
              1);
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string &w) {
                                return w.ends_with("Could not send message, socket not connected");
                            }),
              1);
}

// Outside test mode the connectivity service decides.
class SignalConnectivityTest : public SignalClientFixture {
protected:
    SignalConnectivityTest() : SignalClientFixture(false) {}
    // Starts out with wifi, which is the old state in the first change that a later test reports.
    testing_support::FakeConnectivity connectivity{{platform::ConnectivityKind::wifi}};
};

// The failure comes before any network traffic: the server saw no upgrade, so the 503 is the
// client's own and not an answer from the server.
TEST_F(SignalConnectivityTest, NoNetworkFailsBeforeAnyStateChange) {
    connectivity.setCurrent({platform::ConnectivityKind::none});
    auto out = connect();
    try {
        std::rethrow_exception(out->error);
    } catch (const ConnectException &e) {
        EXPECT_EQ(e.message(), "no internet connection");
        EXPECT_EQ(e.reason(), ConnectionErrorReason::InternalError);
        EXPECT_EQ(e.statusCode(), 503);
    } catch (...) {
        ADD_FAILURE() << kit::describe(std::current_exception());
    }
    ASSERT_TRUE(server.roundTrip());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(server.upgrades().empty());
}

TEST_F(SignalConnectivityTest, TheNetworkWordAndOsComeFromTheServiceOutsideTestMode) {
    // An empty list isn't treated like a list holding none: the connect goes ahead and names the
    // network "empty", although networkIsAvailable() is false for it.
    connectivity.setCurrent({});
    connectOk();
    const QUrlQuery q = server.upgrades().back().query();
    EXPECT_EQ(q.queryItemValue("network"), "empty");
    EXPECT_EQ(q.queryItemValue("os"), "windows");
    EXPECT_FALSE(runTask(client->networkIsAvailable()));
}

// An empty list and a list holding none both count as offline, while wifi alone or vpn with
// ethernet counts as online.
TEST_F(SignalConnectivityTest, NetworkIsAvailableFollowsTheList) {
    using K = platform::ConnectivityKind;
    const std::pair<platform::ConnectivityList, bool> cases[] = {
        {{}, false}, {{K::none}, false}, {{K::wifi}, true}, {{K::vpn, K::ethernet}, true}};
    for (const auto &[list, available] : cases) {
        SCOPED_TRACE(platform::toString(list));
        connectivity.setCurrent(list);
        EXPECT_EQ(runTask(client->networkIsAvailable()), available);
        // The client also keeps the list it has just been given, not merely the yes or no derived
        // from it.
        EXPECT_EQ(client->connectivityResult(), list);
    }
}

TEST_F(SignalConnectivityTest, ChangesAreEmittedWithTheOldAndNewState) {
    connectOk();
    ASSERT_TRUE(waitEvents(2));
    using K = platform::ConnectivityKind;
    connectivity.change({K::none});
    connectivity.change({K::none}); // equal to the last one: not delivered
    connectivity.change({K::ethernet});
    // Two events from the connect and two changes; the repeated none adds nothing.
    ASSERT_TRUE(waitEvents(4));
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(std::vector<std::string>(events.begin() + 2, events.end()),
              (std::vector<std::string>{
                  "SignalConnectivityChangedEvent(oldState: [wifi], state: [none])",
                  "SignalConnectivityChangedEvent(oldState: [none], state: [ethernet])"}));
    // Losing the network is reported and logged, but it doesn't close the signal connection by
    // itself.
    EXPECT_EQ(client->connectionState(), ConnectionState::connected);
    const auto warnings = logs.messages(roomwire::Level::WARNING);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "lost connectivity"), warnings.end());
}

TEST_F(SignalConnectivityTest, DisposalEndsTheConnectivitySubscription) {
    connectOk();
    ASSERT_TRUE(waitEvents(2));
    runTask(client->dispose());
    // Differs from the starting wifi, so a subscription that was still alive would have something
    // to report.
    connectivity.change({platform::ConnectivityKind::mobile});
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(events.size(), 3u); // connecting, connected, the disposed socket's end
    // The log is searched too, because an event raised after disposal might not reach the test's
    // own list.
    for (const auto &r : logs.records)
        EXPECT_EQ(r.message.find("SignalConnectivityChangedEvent"), std::string::npos) << r.message;
}
