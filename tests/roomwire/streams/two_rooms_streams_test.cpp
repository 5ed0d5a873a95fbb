// Text streams between two Rooms over cross-wired fake data channels.

#include "tests/roomwire/streams/stream_packets.h"
#include "tests/roomwire/streams/two_rooms_fixture.h"

#include "roomwire/src/data_stream/data_streams_registry.h"
#include "roomwire/src/data_stream/native_data_streams.h"
#include "roomwire/src/participant/remote_participant.h"
#include "roomwire/src/streamlib/stream_lib.h"
#include "roomwire/src/support/exceptions.h"

using namespace roomwire;
using testing_support::pumpUntil;
using testing_support::runTask;
namespace sp = stream_packets;

namespace {

// One stream as the handler saw it. done turns true after a failed read too, so a test waits on it
// first and then looks at error to tell failure from success.
struct Received {
    std::shared_ptr<TextStreamReader> reader;
    std::string identity;
    bool done = false;
    std::string text;
    std::string error;
};

class TwoRoomsStreamsTest : public TwoRoomsFixture {
public:
    // Every stream on `topic` that reaches `side` is read whole into `received`.
    void readAllOn(Side &side, const std::string &topic) {
        side.streams().registerTextStreamHandler(
            topic, [this](std::shared_ptr<TextStreamReader> reader, std::string identity) {
                // Shared by the vector and the reading coroutine, so the record keeps its address
                // when push_back reallocates and lives as long as either needs it.
                auto r = std::make_shared<Received>();
                r->reader = reader;
                r->identity = identity;
                received.push_back(r);
                // The lambda captures nothing and takes the record as a parameter: parameters are
                // copied into the coroutine's frame, while captures would stay in a closure that
                // is gone once this statement ends. The task is not kept; it reports through the
                // record.
                [](std::shared_ptr<Received> r) -> kit::Task<> {
                    try {
                        kit::Task<std::string> reading = r->reader->readAll();
                        std::string text = co_await std::move(reading);
                        r->text = std::move(text);
                    } catch (...) {
                        r->error = kit::describe(std::current_exception());
                    }
                    r->done = true;
                }(r);
            });
    }

    std::shared_ptr<TextStreamWriter> open(Side &side, const std::string &topic,
                                           StreamAttributes attributes = {}) {
        StreamTextOptions options;
        options.topic = topic;
        options.destinationIdentities = {side.identity == "alice" ? "bob" : "alice"};
        options.attributes = std::move(attributes);
        return runTask(side.streams().streamText(options));
    }

    // Runs each step to its end before the next. Returning says nothing about arrival, since the
    // wire injects on a later event loop turn, so callers still wait on the receiving side.
    void send(Side &side, const std::string &topic, const std::string &text) {
        auto writer = open(side, topic);
        runTask(writer->write(text));
        runTask(writer->close());
    }

    // Waits for at least n streams and for every recorded one to finish, extra ones included. A
    // test that leaves some stream open has to use its own condition instead.
    bool allDone(std::size_t n) {
        return pumpUntil([&] {
            return received.size() >= n &&
                   std::all_of(received.begin(), received.end(), [](auto &r) { return r->done; });
        });
    }

    std::vector<std::shared_ptr<Received>> received;
};

// Repeats a 19-byte piece as often as it fits, so the result ends on a whole character and may
// fall short of the request: 1'000'000 gives 52'631 pieces, 999'989 bytes.
std::string mixedText(std::size_t bytes) {
    // ASCII, a 3-byte and a 4-byte character, so chunk cuts fall inside characters unless the
    // sender cuts between them.
    const std::string piece = "stream \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 ";
    std::string out;
    while (out.size() + piece.size() <= bytes)
        out += piece;
    return out;
}

TEST_F(TwoRoomsStreamsTest, AMegabyteTextArrivesWholeInChunks) {
    readAllOn(bob, "big");
    const std::string text = mixedText(1'000'000);
    auto writer = open(alice, "big", {{"kind", "test"}});
    // Two writes, split between characters.
    const std::size_t cut = streamlib::utf8PrefixLength(text, 400'000);
    runTask(writer->write(text.substr(0, cut)));
    runTask(writer->write(text.substr(cut)));
    runTask(writer->close());

    ASSERT_TRUE(allDone(1));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]->error, "");
    EXPECT_EQ(received[0]->text.size(), text.size());
    // Compared as a bool so that a mismatch does not print two strings of a megabyte each.
    EXPECT_TRUE(received[0]->text == text);
    EXPECT_EQ(received[0]->identity, "alice");
    const TextStreamInfo &info = received[0]->reader->info();
    EXPECT_EQ(info.topic, "big");
    EXPECT_EQ(info.mimeType, "text/plain");
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.attributes, (StreamAttributes{{"kind", "test"}}));

    std::size_t chunks = 0;
    for (const auto &p : bob.received) {
        EXPECT_EQ(p.kind(), roomproto::DataPacket_Kind_RELIABLE);
        EXPECT_EQ(std::vector<std::string>(p.destination_identities().begin(),
                                           p.destination_identities().end()),
                  std::vector<std::string>{"bob"});
        if (!p.has_stream_chunk()) continue;
        // The post-increment checks and counts at once: indexes must run 0, 1, 2 without a gap,
        // and the second write must carry on where the first stopped.
        EXPECT_EQ(p.stream_chunk().chunk_index(), chunks++);
        EXPECT_LE(p.stream_chunk().content().size(), streamlib::kChunkSize);
    }
    // No chunk exceeds kChunkSize, so fewer than this could not hold the text; cuts moved back to
    // a character boundary can only add chunks.
    EXPECT_GE(chunks, text.size() / streamlib::kChunkSize);
    EXPECT_TRUE(bob.received.front().has_stream_header());
    EXPECT_TRUE(bob.received.back().has_stream_trailer());
}

// The sender accepts both bad streams, as send() returns without throwing; the errors come out of
// readAll() on bob's side. Records keep the order of arrival, which ties indexes 0 to 2 to the
// three sends.
TEST_F(TwoRoomsStreamsTest, InvalidUtf8FailsReadAllAndOversizedStreamsEndWithTheirError) {
    readAllOn(bob, "t");
    send(alice, "t", "fine \xff\xfe");
    send(alice, "t", std::string(streamlib::kMaxStreamBytes + 1, 'x'));
    // A failed stream stops nothing: the next one arrives.
    send(alice, "t", "after");
    ASSERT_TRUE(allDone(3));
    EXPECT_EQ(received[0]->error,
              "DataStreamError: DataStreamErrorReason.DecodeFailed, Failed to decode chunk data: "
              "FormatException: Invalid UTF-8 byte sequence in chunk 0");
    EXPECT_TRUE(received[1]->error.starts_with(
        "DataStreamError: DataStreamErrorReason.LengthExceeded, stream "))
        << received[1]->error;
    EXPECT_TRUE(received[1]->error.ends_with(" bytes, more than " +
                                             std::to_string(streamlib::kMaxStreamBytes)))
        << received[1]->error;
    EXPECT_EQ(received[2]->text, "after");
    EXPECT_EQ(received[2]->error, "");
}

TEST_F(TwoRoomsStreamsTest, TopicsWithoutHandlersAndByteStreamsAreReleasedUnread) {
    readAllOn(bob, "t");
    deliver(bob, "alice", sp::header("alice", "s1", "nobody"));
    // The topic does have a handler, but one for text. The byte header makes this a byte stream,
    // which that handler must not get.
    auto bytes = sp::header("alice", "s2", "t");
    bytes.mutable_stream_header()->mutable_byte_header()->set_name("f.bin");
    deliver(bob, "alice", bytes);
    // Serves as a marker: packets are handled in order, so once s3 shows up the two before it have
    // been dealt with. It gets no trailer, so the wait looks at the count and not at done.
    deliver(bob, "alice", sp::header("alice", "s3", "t"));
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    std::vector<std::string> lines;
    for (const auto &line : logs.messages(Level::INFO))
        if (line.starts_with("[DataStreams]")) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[DataStreams] ignoring text stream on unhandled topic \"nobody\"",
                         "[DataStreams] ignoring byte stream on unhandled topic \"t\""}));
    EXPECT_EQ(received[0]->reader->info().id, "s3");
}

TEST_F(TwoRoomsStreamsTest, TrailerAttributesJoinTheHeadersOnceTheLastChunkWasDelivered) {
    std::shared_ptr<TextStreamReader> reader;
    std::vector<std::string> seen;
    bob.streams().registerTextStreamHandler(
        "t", [&](std::shared_ptr<TextStreamReader> r, std::string) {
            reader = r;
            r->listen({[&](const roomproto::DataStream_Chunk &c) {
                           seen.push_back(c.content() + " " + std::to_string(c.chunk_index()));
                       },
                       {},
                       [&] {
                           for (const auto &[k, v] : reader->info().attributes)
                               seen.push_back(k + "=" + v);
                       }});
        });
    deliver(bob, "alice", sp::header("alice", "s1", "t", {{"a", "1"}, {"b", "2"}}));
    deliver(bob, "alice", sp::chunk("alice", "s1", 0, "x"));
    deliver(bob, "alice", sp::chunk("alice", "s1", 1, "y"));
    // Both chunks must be out before the trailer is sent, or the next check could not show that
    // the header's attributes still stand alone until then.
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(reader->info().attributes, (StreamAttributes{{"a", "1"}, {"b", "2"}}));
    deliver(bob, "alice", sp::trailer("alice", "s1", {{"b", "3"}, {"c", "4"}}));
    // Two chunks plus three merged attributes make five: a stays from the header, b changes from 2
    // to 3 and c is new.
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"x 0", "y 1", "a=1", "b=3", "c=4"}));
}

TEST_F(TwoRoomsStreamsTest, ALeavingParticipantsStreamsAreAbortedAndOthersGoOn) {
    readAllOn(bob, "t");
    deliver(bob, "alice", sp::header("alice", "s1", "t"));
    deliver(bob, "alice", sp::chunk("alice", "s1", 0, "from alice"));
    // The same stream id as alice's: streams must be kept apart by sender, or ending one would end
    // the other.
    deliver(bob, "carol", sp::header("carol", "s1", "t"));
    deliver(bob, "carol", sp::chunk("carol", "s1", 0, "from carol"));
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }));

    auto gone = info(alice);
    gone.set_state(roomproto::ParticipantInfo::DISCONNECTED);
    bob.server.send(testing_support::FakeRoomServer::participantUpdate({gone}));
    ASSERT_TRUE(pumpUntil([&] { return received[0]->done; }));
    // The chunk that did arrive is given up: readAll() reports the error instead of a partial
    // text.
    EXPECT_EQ(received[0]->error,
              "DataStreamError: DataStreamErrorReason.AbnormalEnd, the sender left the room");
    EXPECT_FALSE(received[1]->done);

    deliver(bob, "carol", sp::trailer("carol", "s1"));
    ASSERT_TRUE(allDone(2));
    EXPECT_EQ(received[1]->text, "from carol");
}

TEST_F(TwoRoomsStreamsTest, AStreamWhoseSenderStopsSendingEndsAsIncomplete) {
    readAllOn(bob, "t");
    deliver(bob, "alice", sp::header("alice", "s1", "t"));
    // The stream must exist before the clock moves, since time that passes earlier does not count
    // towards its idle limit.
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    // Stops at 29'999 ms, so this step and the next pin the limit to exactly 30'000 ms.
    clock.advance(roomwire::streamlib::kStreamIdleMs - 1);
    EXPECT_FALSE(received[0]->done);
    clock.advance(1);
    ASSERT_TRUE(allDone(1));
    EXPECT_EQ(received[0]->error, "DataStreamError: DataStreamErrorReason.Incomplete, stream s1 "
                                  "received nothing for 30000 ms");
}

TEST_F(TwoRoomsStreamsTest, ResetAbortsOpenStreamsAndTheNextPacketStartsAfresh) {
    readAllOn(bob, "t");
    deliver(bob, "alice", sp::header("alice", "s1", "t"));
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    // Ends the open streams but keeps the handlers: readAllOn() is not called again, yet the
    // stream below, with the same id, is read as a new one.
    bob.streams().reset();
    ASSERT_TRUE(allDone(1));
    EXPECT_EQ(received[0]->error,
              "DataStreamError: DataStreamErrorReason.AbnormalEnd, stream aborted");

    deliver(bob, "alice", sp::header("alice", "s1", "t"));
    deliver(bob, "alice", sp::chunk("alice", "s1", 0, "again"));
    deliver(bob, "alice", sp::trailer("alice", "s1"));
    ASSERT_TRUE(allDone(2));
    EXPECT_EQ(received[1]->text, "again");
}

TEST_F(TwoRoomsStreamsTest, WriterCloseIsOneOperationAndWritesAfterItFail) {
    readAllOn(bob, "t");
    auto writer = open(alice, "t");
    runTask(writer->write("one"));
    // Both closes are requested before either is run to its end. Neither may throw, and between
    // them they send a single trailer.
    kit::Task<> first = writer->close();
    kit::Task<> second = writer->close();
    runTask(std::move(first));
    runTask(std::move(second));
    try {
        runTask(writer->write("late"));
        ADD_FAILURE() << "write after close succeeded";
    } catch (const DataStreamError &e) {
        EXPECT_EQ(e.toString(),
                  "DataStreamError: DataStreamErrorReason.AlreadyClosed, Stream writer is closed");
    }
    ASSERT_TRUE(allDone(1));
    EXPECT_EQ(received[0]->text, "one");
    const auto trailers = std::count_if(bob.received.begin(), bob.received.end(),
                                        [](const auto &p) { return p.has_stream_trailer(); });
    EXPECT_EQ(trailers, 1);
}

TEST_F(TwoRoomsStreamsTest, PacketsLeaveOnlyWhileTheChannelBufferIsLow) {
    readAllOn(bob, "t");
    auto writer = open(alice, "t");
    // Above the engine's low threshold: after the next packet the engine holds the rest back.
    alice.reliable->setBufferedAmount(10'000'000);
    // Started, not run to its end: runTask() would wait for a write that cannot finish while the
    // buffer is full. One-byte characters make exactly three chunks.
    auto writing = start(writer->write(std::string(3 * streamlib::kChunkSize, 'z')));
    // Nothing signals that a packet was held back, so the event loop gets time in which a wrongly
    // released one would show.
    testing_support::pumpFor(50);
    const auto chunksAtBob = [&] {
        return std::count_if(bob.received.begin(), bob.received.end(),
                             [](const auto &p) { return p.has_stream_chunk(); });
    };
    EXPECT_EQ(chunksAtBob(), 1);
    EXPECT_FALSE(writing->done);
    alice.reliable->setBufferedAmount(0);
    ASSERT_TRUE(pumpUntil([&] { return writing->done; }));
    EXPECT_FALSE(writing->error) << kit::describe(writing->error);
    EXPECT_EQ(chunksAtBob(), 3);
}

TEST_F(TwoRoomsStreamsTest, AFailedSendFailsItsWriteAndTheNextOneGoesOut) {
    readAllOn(bob, "t");
    auto writer = open(alice, "t");
    // Set after open(), so that the header gets through and the chunk is the send that fails.
    alice.rtc->script->failNext("send", kit::StateError("link down"));
    try {
        runTask(writer->write("lost"));
        ADD_FAILURE() << "the write succeeded";
    } catch (const DataStreamError &e) {
        EXPECT_EQ(e.reason(), DataStreamErrorReason::AbnormalEnd);
        EXPECT_NE(e.message().find("link down"), std::string::npos) << e.message();
    }
    send(alice, "t", "next");
    // The first stream never gets a trailer, so its record stays open and allDone() would not
    // succeed; the new stream's record is watched instead.
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 2 && received[1]->done; }));
    EXPECT_EQ(received[1]->text, "next");
}

TEST_F(TwoRoomsStreamsTest, AfterDisposalStreamsCannotOpenAndAClosePendingWriterEndsQuietly) {
    auto writer = open(alice, "t");
    alice.streams().dispose();
    // After disposal close() ends without an error, so clean-up may come late, while write() fails
    // so that no text is lost unnoticed.
    EXPECT_NO_THROW(runTask(writer->close()));
    EXPECT_THROW(runTask(writer->write("x")), DataStreamError);
    try {
        runTask(alice.streams().streamText(StreamTextOptions{.topic = "t"}));
        ADD_FAILURE() << "a stream opened after disposal";
    } catch (const UnexpectedConnectionState &e) {
        EXPECT_EQ(e.message(), "Engine disconnected");
    }
}

TEST_F(TwoRoomsStreamsTest, TheRegistryAnswersForTheRoomWhileItLives) {
    auto update = info(alice);
    update.set_version(2);
    update.set_client_protocol(2);
    update.add_capabilities(roomproto::ClientInfo::CAP_COMPRESSION_DEFLATE_RAW);
    update.add_capabilities(roomproto::ClientInfo::CAP_PACKET_TRAILER);
    bob.server.send(testing_support::FakeRoomServer::participantUpdate({update}));
    // The update is applied on a later event loop turn, so asking the registry sooner would find
    // no capabilities.
    ASSERT_TRUE(pumpUntil([&] {
        return bob.room->remoteParticipants().byIdentity("alice")->capabilities().size() == 2;
    }));

    // Stands for the room's lifetime. The registry must not keep the token alive itself, or the
    // reset below would go unnoticed.
    auto token = std::make_shared<int>(0);
    DataStreamsRegistry registry(bob.room.get(), token);
    EXPECT_EQ(registry.remoteIdentities(), std::vector<std::string>{"alice"});
    EXPECT_EQ(registry.remoteCapabilities("alice"),
              (std::vector<streamlib::Capability>{streamlib::Capability::compressionDeflateRaw,
                                                  streamlib::Capability::packetTrailer}));
    EXPECT_EQ(registry.remoteClientProtocol("alice"), 2);
    EXPECT_TRUE(registry.remoteCapabilities("nobody").empty());
    EXPECT_EQ(registry.remoteClientProtocol("nobody"), 0);

    // The Room object still exists here, so the empty answers come from the token alone.
    token.reset();
    EXPECT_TRUE(registry.remoteIdentities().empty());
    EXPECT_TRUE(registry.remoteCapabilities("alice").empty());
    EXPECT_EQ(registry.remoteClientProtocol("alice"), 0);
}

} // namespace
