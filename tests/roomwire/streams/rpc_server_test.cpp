// Answers to remote procedure calls: v1 packets and v2 streams, between two Rooms, and the
// router every Room starts with.

#include "tests/roomwire/room/room_fixture.h"
#include "tests/roomwire/streams/stream_packets.h"
#include "tests/roomwire/streams/two_rooms_fixture.h"

#include "kit/clock.h"
#include "roomwire/src/rpc/rpc_server_manager.h"
#include "roomwire/src/streamlib/stream_lib.h"

#include <algorithm>

using namespace roomwire;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

// "ack <id>", "error <id> <code> <message>[ data=<data>]", "payload <id> <length>",
// "header <topic> <attributes>", "chunk <length>", "trailer".
std::string describe(const roomproto::DataPacket &p) {
    // One line per packet lets a test compare a whole sequence of answers at once. A packet of
    // another kind becomes "other", so an unexpected one shows up in the comparison.
    if (p.has_rpc_ack()) return "ack " + p.rpc_ack().request_id();
    if (p.has_rpc_response()) {
        const auto &r = p.rpc_response();
        if (r.has_error()) {
            std::string line = "error " + r.request_id() + " " + std::to_string(r.error().code()) +
                               " " + r.error().message();
            // Empty data is left out, so a line does not tell an empty field from an absent one.
            if (!r.error().data().empty()) line += " data=" + r.error().data();
            return line;
        }
        // The size is in UTF-8 bytes, so 7680 four-byte characters show as 30720.
        return "payload " + r.request_id() + " " + std::to_string(r.payload().size());
    }
    if (p.has_stream_header()) {
        std::string line = "header " + p.stream_header().topic();
        // Protobuf maps iterate in no defined order; the sorted copy makes the line stable.
        std::map<std::string, std::string> sorted(p.stream_header().attributes().begin(),
                                                  p.stream_header().attributes().end());
        for (const auto &[k, v] : sorted)
            line += " " + k + "=" + v;
        return line;
    }
    if (p.has_stream_chunk()) return "chunk " + std::to_string(p.stream_chunk().content().size());
    if (p.has_stream_trailer()) return "trailer";
    return "other";
}

roomproto::DataPacket request(const std::string &id, const std::string &method,
                              std::uint32_t version, const std::string &payload = {}) {
    // The packet names no sender. A test sets participant_identity itself or passes the sender to
    // deliver().
    roomproto::DataPacket p;
    p.set_kind(roomproto::DataPacket_Kind_RELIABLE);
    auto *r = p.mutable_rpc_request();
    r->set_id(id);
    r->set_method(method);
    r->set_payload(payload);
    r->set_response_timeout_ms(10'000);
    r->set_version(version);
    return p;
}

class RoomRpcTest : public RoomFixture {};

// No router is set: the one the Room made at construction answers.
TEST_F(RoomRpcTest, EveryRoomAcknowledgesAV1RequestAndAnswersUnsupportedMethod) {
    connect(joinResponse({participant("PA_1", "alice")}));
    std::shared_ptr<testing_support::FakeDataChannel> reliable;
    // Found by its label, because both the injected request and the expected answers go through
    // this channel.
    for (const auto &ch : publisherPc().dataChannels)
        if (ch->label() == "_reliable") reliable = ch;
    ASSERT_NE(reliable, nullptr);
    reliable->open(1);
    // An empty name and one starting with "lk." get the same answer as an ordinary name.
    for (const char *method : {"greet", "", "lk.anything"}) {
        // Drops the answers to the previous method; otherwise the wait for two packets would
        // succeed at once on old ones.
        reliable->sent.clear();
        auto p = request(std::string("r-") + method, method, 1);
        // The answers are addressed to whoever is named here, which the destination check below
        // relies on.
        p.set_participant_identity("alice");
        reliable->inject({true, QByteArray::fromStdString(p.SerializeAsString())});
        ASSERT_TRUE(pumpUntil([&] { return reliable->sent.size() == 2; }));
        std::vector<std::string> lines;
        for (const auto &m : reliable->sent) {
            roomproto::DataPacket sent;
            ASSERT_TRUE(sent.ParseFromArray(m.data.constData(), int(m.data.size())));
            EXPECT_EQ(sent.kind(), roomproto::DataPacket_Kind_RELIABLE);
            EXPECT_EQ(sent.participant_identity(), "me");
            ASSERT_EQ(sent.destination_identities_size(), 1);
            EXPECT_EQ(sent.destination_identities(0), "alice");
            lines.push_back(describe(sent));
        }
        EXPECT_EQ(lines,
                  (std::vector<std::string>{std::string("ack r-") + method,
                                            std::string("error r-") + method +
                                                " 1400 Method not supported at destination"}));
    }
}

// Bob is the side under test: requests are delivered to him as if alice had sent them, and what he
// sends back collects in alice.received. Tests use waitForAnswers() and then answers() in turn.
class RpcServerTest : public TwoRoomsFixture {
public:
    // What alice received from bob since the last call.
    std::vector<std::string> answers() {
        std::vector<std::string> out;
        for (const auto &p : alice.received)
            out.push_back(describe(p));
        // Lets the next waitForAnswers() count from zero. A test that skips answers() would have
        // its next wait met by old packets.
        alice.received.clear();
        return out;
    }
    bool waitForAnswers(std::size_t n) {
        // Waits for at least n, so surplus packets do not fail here but in the comparison with
        // answers().
        return pumpUntil([&] { return alice.received.size() >= n; });
    }
    RpcServerManager &server() { return bob.endpoints->rpcServer(); }
};

TEST_F(RpcServerTest, V1VersionsOtherThanOneAreUnsupported) {
    // "greet" is not registered, yet versions 0, 2 and 7 get 1404 rather than 1400, so the version
    // is judged before the method. Version 2 is refused as well because such calls come as
    // streams, not as packets. The acknowledgement goes out in all four cases.
    const std::vector<std::pair<std::uint32_t, std::string>> table = {
        {1, "error r 1400 Method not supported at destination"},
        {0, "error r 1404 Unsupported RPC version"},
        {2, "error r 1404 Unsupported RPC version"},
        {7, "error r 1404 Unsupported RPC version"},
    };
    for (const auto &[version, answer] : table) {
        deliver(bob, "alice", request("r", "greet", version));
        ASSERT_TRUE(waitForAnswers(2)) << version;
        EXPECT_EQ(answers(), (std::vector<std::string>{"ack r", answer})) << version;
    }
}

TEST_F(RpcServerTest, HandlerAnswersAreLimitedForV1Callers) {
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    struct Case {
        const char *name;
        std::function<kit::Task<std::string>(RpcInvocationData)> handler;
        std::string answer;
    };
    const std::vector<Case> table = {
        {"15360 characters go out unchanged",
         [](RpcInvocationData) -> kit::Task<std::string> { co_return std::string(15360, 'a'); },
         "payload r 15360"},
        {"15361 characters become 1504",
         [](RpcInvocationData) -> kit::Task<std::string> { co_return std::string(15361, 'a'); },
         "error r 1504 Response payload too large"},
        {"characters are UTF-16 code units: 7680 four-byte characters fit",
         [emoji](RpcInvocationData) -> kit::Task<std::string> {
             // 7680 characters of two code units each make 15360, just at the limit, although they
             // take 30720 bytes.
             co_return emoji.repeated(7680).toStdString();
         },
         "payload r 30720"},
        {"and 7681 do not",
         [emoji](RpcInvocationData) -> kit::Task<std::string> {
             // One character more makes 15362 code units.
             co_return emoji.repeated(7681).toStdString();
         },
         "error r 1504 Response payload too large"},
        {"a handler's RpcError is passed on",
         [](RpcInvocationData) -> kit::Task<std::string> {
             throw RpcError(1600, "custom", "details");
             // Never reached, but it makes the lambda a coroutine, so the exception is kept in the
             // task and appears when that is awaited. Without it the call itself would throw
             // before there was a task.
             co_return "";
         },
         "error r 1600 custom data=details"},
        {"an RpcError's long message is cut to the wire limit",
         [](RpcInvocationData) -> kit::Task<std::string> {
             // An error's message is shortened where a payload over the limit is replaced by an
             // error: 15360 of the 20000 characters go out under the handler's own code.
             throw RpcError(1601, std::string(20000, 'm'));
             co_return "";
         },
         "error r 1601 " + std::string(15360, 'm')},
        {"any other failure becomes 1500 with its text",
         [](RpcInvocationData) -> kit::Task<std::string> {
             throw kit::StateError("boom");
             co_return "";
         },
         "error r 1500 Bad state: boom"},
    };
    for (const auto &c : table) {
        // Registering "m" again replaces the handler of the previous case.
        server().registerMethod("m", c.handler);
        deliver(bob, "alice", request("r", "m", 1));
        ASSERT_TRUE(waitForAnswers(2)) << c.name;
        EXPECT_EQ(answers(), (std::vector<std::string>{"ack r", c.answer})) << c.name;
    }
    const auto warnings = logs.messages(Level::WARNING);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "Uncaught error returned by RPC handler for m. Returning "
                        "RpcError.applicationError instead. Bad state: boom"),
              warnings.end());
    // The log covers the whole table. This warning belongs to the two oversized payloads, 15361
    // ASCII characters and 7681 emoji, and to no other case.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "RPC response payload too large for v1 caller; converting to error"),
              2);
}

TEST_F(RpcServerTest, TheAckLeavesAtOnceAndTheAnswerWhenTheHandlerEnds) {
    // The handler writes to this by reference, so it has to live until the handler ends; the last
    // wait makes sure of that.
    RpcInvocationData seen;
    server().registerMethod("slow", [&](RpcInvocationData data) -> kit::Task<std::string> {
        seen = data;
        // Three times the 10 s that the request allows, measured on the clock that the test
        // advances.
        kit::Task<> waiting = kit::Clock::I().delay(30'000);
        co_await std::move(waiting);
        co_return "late";
    });
    deliver(bob, "alice", request("r1", "slow", 1, "in"));
    ASSERT_TRUE(waitForAnswers(1));
    // The wait above ends with the first packet. Pumping on gives an answer that came too early
    // the chance to show itself.
    testing_support::pumpFor(20);
    EXPECT_EQ(answers(), std::vector<std::string>{"ack r1"});
    EXPECT_EQ(seen.callerIdentity, "alice");
    EXPECT_EQ(seen.payload, "in");
    EXPECT_EQ(seen.responseTimeoutMs, 10'000);
    // Past the caller's 10 s: the time-out is the caller's to enforce.
    clock.advance(30'000);
    ASSERT_TRUE(waitForAnswers(1));
    // The 4 is the length of "late".
    EXPECT_EQ(answers(), std::vector<std::string>{"payload r1 4"});
}

TEST_F(RpcServerTest, ARequestWhoseAckCannotBeSentIsDroppedWithAWarning) {
    // The acknowledgement is the first thing bob sends for a request, so it is the send that
    // fails.
    bob.rtc->script->failNext("send", kit::StateError("link down"));
    deliver(bob, "alice", request("r1", "greet", 1));
    ASSERT_TRUE(pumpUntil([&] { return !logs.messages(Level::WARNING).empty(); }));
    // Leaves time for a retry or an error answer, neither of which may come.
    testing_support::pumpFor(20);
    EXPECT_EQ(logs.messages(Level::WARNING),
              std::vector<std::string>{"RPC request r1 was not answered: Bad state: link down"});
    EXPECT_TRUE(answers().empty());
    // Not retried, and the next request is handled as usual.
    deliver(bob, "alice", request("r2", "greet", 1));
    ASSERT_TRUE(waitForAnswers(2));
    EXPECT_EQ(answers(), (std::vector<std::string>{
                             "ack r2", "error r2 1400 Method not supported at destination"}));
}

class RpcV2Test : public RpcServerTest {
public:
    StreamAttributes attributes(const std::string &id, const std::string &method,
                                const std::string &timeout, const std::string &version) {
        // Stream attributes are strings, so the numbers travel as text too, and a test can pass a
        // time-out that is no number.
        return {{"lk.rpc_request_id", id},
                {"lk.rpc_request_method", method},
                {"lk.rpc_request_response_timeout_ms", timeout},
                {"lk.rpc_request_version", version}};
    }
    // Sends a complete call from alice through a stream writer. Opening, writing and closing each
    // run to their end before the next begins, so the whole stream has been sent on return.
    void call(StreamAttributes attrs, const std::string &payload,
              const std::string &topic = "lk.rpc_request") {
        StreamTextOptions options;
        options.topic = topic;
        options.destinationIdentities = {"bob"};
        options.attributes = std::move(attrs);
        auto writer = runTask(alice.streams().streamText(options));
        runTask(writer->write(payload));
        runTask(writer->close());
    }
};

TEST_F(RpcV2Test, RequestStreamsAreAcknowledgedAndAnswered) {
    RpcInvocationData seen;
    server().registerMethod("echo", [&](RpcInvocationData data) -> kit::Task<std::string> {
        seen = data;
        co_return "echo:" + data.payload;
    });
    call(attributes("q1", "nothing", "5000", "2"), "hi");
    ASSERT_TRUE(waitForAnswers(2));
    // A failed v2 call is answered with a v1-style error packet; it opens no response stream.
    EXPECT_EQ(answers(), (std::vector<std::string>{
                             "ack q1", "error q1 1400 Method not supported at destination"}));

    // A time-out that is no number counts as 0; a success answers with a response stream.
    call(attributes("q2", "echo", "soon", "2"), "hello");
    ASSERT_TRUE(waitForAnswers(4));
    // "echo:hello" is 10 bytes, hence "chunk 10". The request id is the one attribute on the
    // response stream, and it tells the caller which of its calls this answers.
    EXPECT_EQ(answers(), (std::vector<std::string>{"ack q2",
                                                   "header lk.rpc_response "
                                                   "lk.rpc_request_id=q2",
                                                   "chunk 10", "trailer"}));
    EXPECT_EQ(seen.payload, "hello");
    EXPECT_EQ(seen.responseTimeoutMs, 0);
    EXPECT_EQ(seen.requestId, "q2");
}

TEST_F(RpcV2Test, ASenderHoldingStreamsOpenBlocksNeitherCallsNorItselfForEver) {
    server().registerMethod("echo", [](RpcInvocationData data) -> kit::Task<std::string> {
        co_return "echo:" + data.payload;
    });
    // Mallory opens as many streams as the whole room may hold, and never ends one; gives how
    // many of them opened.
    const auto flood = [this](const std::string &prefix) {
        // Earlier log lines would be counted again below.
        logs.records.clear();
        // Sends headers alone, with neither chunk nor trailer, so nothing here ends a stream. The
        // prefix keeps the stream ids of different calls apart.
        for (std::size_t i = 0; i < roomwire::streamlib::kMaxOpenStreams; ++i)
            deliver(bob, "mallory",
                    stream_packets::header("mallory", prefix + std::to_string(i), "flood"));
        testing_support::pumpFor(20);
        const auto infos = logs.messages(Level::INFO);
        // An opened stream on a topic without a handler logs this line, and a refused one does
        // not, so the number of lines is the number of streams opened.
        return std::count(infos.begin(), infos.end(),
                          "[DataStreams] ignoring text stream on unhandled topic \"flood\"");
    };
    // Of a whole room's worth of attempts just one sender's share opens. The places left over are
    // what alice's call below needs for its request.
    EXPECT_EQ(flood("m"), std::ptrdiff_t(roomwire::streamlib::kMaxOpenStreamsPerSender));
    call(attributes("q1", "echo", "5000", "2"), "hello");
    ASSERT_TRUE(waitForAnswers(4));
    EXPECT_EQ(answers(), (std::vector<std::string>{"ack q1",
                                                   "header lk.rpc_response "
                                                   "lk.rpc_request_id=q1",
                                                   "chunk 10", "trailer"}));

    // A sender that stopped sending loses its streams once they are idle: its next ones open
    // (and, while new, take the places again) without anyone closing the old ones.
    clock.advance(roomwire::streamlib::kStreamIdleMs - 1);
    // One millisecond short of the idle limit the old streams still hold all of mallory's places.
    // These refused attempts must not count as activity either, since the "n" streams get a full
    // share one millisecond later.
    EXPECT_EQ(flood("early"), 0) << "not idle yet";
    clock.advance(1);
    EXPECT_EQ(flood("n"), std::ptrdiff_t(roomwire::streamlib::kMaxOpenStreamsPerSender));
    call(attributes("q2", "echo", "5000", "2"), "again");
    ASSERT_TRUE(waitForAnswers(4));
    // Four packets arrived, as for q1; the first shows that they belong to the new call.
    EXPECT_EQ(answers().front(), "ack q2");
}

TEST_F(RpcV2Test, MalformedOrOversizedRequestStreamsGetNoAnswer) {
    struct Case {
        const char *name;
        StreamAttributes attrs;
        std::string payload;
        // May be empty: an unusable request is reported on bob's side alone, and the caller has to
        // rely on its own time-out.
        std::vector<std::string> answers;
        std::string warning;
    };
    // Requests with unusable attributes are not even acknowledged. The oversized one has valid
    // attributes and is acknowledged before its payload is read, so that caller sees an ack and
    // then nothing. Its payload is 15361 bytes, one over the limit.
    const std::vector<Case> table = {
        {"another version",
         attributes("q", "m", "1", "1"),
         "x",
         {},
         "v2 RPC request stream has unexpected version \"1\"; ignoring"},
        {"an attribute missing",
         {{"lk.rpc_request_id", "q"},
          {"lk.rpc_request_method", "m"},
          {"lk.rpc_request_version", "2"}},
         "x",
         {},
         "v2 RPC request stream missing required attribute(s); ignoring"},
        {"a payload over the limit is acknowledged, then dropped unread",
         attributes("q", "m", "1", "2"),
         std::string(kMaxRpcPayloadBytes + 1, 'p'),
         {"ack q"},
         "v2 RPC request q could not be read: DataStreamError: "
         "DataStreamErrorReason.LengthExceeded, Stream text exceeds 15360 bytes"},
    };
    for (const auto &c : table) {
        // The wait below looks for any warning, so those of the previous case have to go first.
        logs.records.clear();
        call(c.attrs, c.payload);
        ASSERT_TRUE(pumpUntil([&] { return !logs.messages(Level::WARNING).empty(); })) << c.name;
        // Lets a surplus answer or a second warning arrive before the exact comparisons.
        testing_support::pumpFor(20);
        EXPECT_EQ(answers(), c.answers) << c.name;
        EXPECT_EQ(logs.messages(Level::WARNING), std::vector<std::string>{c.warning}) << c.name;
    }
}

TEST_F(RpcV2Test, AResponseStreamWithoutItsRequestIdIsIgnored) {
    // On the response topic bob plays the caller. Without the request id there is no telling which
    // call the stream would answer, so he drops it and sends nothing back.
    call({{"other", "1"}}, "x", "lk.rpc_response");
    ASSERT_TRUE(pumpUntil([&] { return !logs.messages(Level::WARNING).empty(); }));
    EXPECT_EQ(logs.messages(Level::WARNING),
              std::vector<std::string>{
                  "v2 RPC response stream missing lk.rpc_request_id attribute; ignoring"});
    EXPECT_TRUE(answers().empty());
}

} // namespace
