// Readers over a hand-fed chunk stream: the length rule, strict decoding in readAll, pause and
// the single subscription.

#include "roomwire/src/data_stream/data_stream_reader.h"
#include "tests/roomwire/support/log_capture.h"

#include <gtest/gtest.h>

using namespace roomwire;

namespace {

// Its two callbacks capture this, so a Fed has to stay where it was built: a copy's events would
// still be counted in the first object. The counters show how often the reader subscribed to the
// controller and how often it let go.
struct Fed {
    std::shared_ptr<DataStreamController> controller = std::make_shared<DataStreamController>();
    std::shared_ptr<TextStreamInfo> info = std::make_shared<TextStreamInfo>();
    std::shared_ptr<TextStreamReader> reader;
    int listens = 0;
    int cancels = 0;
    std::uint64_t index = 0;

    // The size goes both into the info and to the reader. A size of 0 stands for no announced
    // length, in which case kMaxStreamBytes is the limit that applies.
    explicit Fed(std::uint64_t size) {
        info->id = "s1";
        info->size = size;
        reader = std::make_shared<TextStreamReader>(controller, info, size);
        controller->onListen = [this] { ++listens; };
        controller->onCancel = [this] { ++cancels; };
    }
    void add(const std::string &content) {
        roomproto::DataStream_Chunk chunk;
        chunk.set_stream_id("s1");
        // Numbers the chunks 0, 1, 2 and so on in the order they are added, so a Fed cannot
        // produce gaps or repeats.
        chunk.set_chunk_index(index++);
        chunk.set_content(content);
        controller->add(std::move(chunk));
    }
};

struct ReadOutcome {
    bool done = false;
    std::string text;
    std::exception_ptr error;
};

// Starts a read without waiting for it and hands back a record that is filled in later, as the
// test feeds the controller. Callers rely on the read having subscribed by the time this returns.
std::shared_ptr<ReadOutcome> readAll(TextStreamReader &reader,
                                     std::optional<std::uint64_t> max = std::nullopt) {
    auto out = std::make_shared<ReadOutcome>();
    // The lambda captures nothing and takes the task and the record as parameters, because
    // parameters are kept in the coroutine's own frame. Captures would live in the temporary
    // lambda, which is gone once this statement ends while the read may still be waiting.
    [](kit::Task<std::string> t, std::shared_ptr<ReadOutcome> o) -> kit::Task<> {
        try {
            std::string text = co_await std::move(t);
            o->text = std::move(text);
        } catch (...) {
            o->error = std::current_exception();
        }
        // Set after success and failure alike, so a test can tell a finished read from one that is
        // still waiting.
        o->done = true;
    }(reader.readAll(max), out);
    return out;
}

TEST(StreamReader, ChunksPastTheAnnouncedOrCappedSizeEndTheStreamWithAnError) {
    struct Case {
        std::uint64_t size;
        std::vector<std::string> chunks;
        // How many chunks reach the listener before the stream ends. The chunk that crosses the
        // limit is not among them.
        std::size_t delivered;
        std::string error;
    };
    const std::string capped(streamlib::kMaxStreamBytes, 'x');
    // In the second row "abc" brings the total to 3 and "def" would bring it to 6, over the
    // announced 5, so "def" is dropped whole and the error names 6. The "g" after it causes
    // neither a delivery nor a second error. The last two rows show that exactly kMaxStreamBytes
    // passes and one byte more fails.
    const std::vector<Case> table = {
        {5, {"abc", "de"}, 2, ""},
        {5,
         {"abc", "def", "g"},
         1,
         "DataStreamError: DataStreamErrorReason.LengthExceeded, Extra chunk(s) received - "
         "expected 5 bytes of data total, received 6 bytes"},
        {0, {capped}, 1, ""},
        {0,
         {capped, "y"},
         1,
         "DataStreamError: DataStreamErrorReason.LengthExceeded, Stream exceeded the limit of " +
             std::to_string(streamlib::kMaxStreamBytes) + " bytes, received " +
             std::to_string(streamlib::kMaxStreamBytes + 1) + " bytes"},
    };
    for (const auto &c : table) {
        // Made anew for every case, ahead of the stream it watches, because the warnings are
        // compared as a complete list.
        LogCapture logs;
        Fed fed(c.size);
        std::size_t delivered = 0;
        std::vector<std::string> errors;
        fed.reader->listen({[&](const roomproto::DataStream_Chunk &) { ++delivered; },
                            [&](std::exception_ptr e) { errors.push_back(kit::describe(e)); },
                            {}});
        // The error reaches the listener instead of escaping from the feed's call.
        for (const auto &chunk : c.chunks)
            EXPECT_NO_THROW(fed.add(chunk));
        EXPECT_EQ(delivered, c.delivered) << c.size;
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty()) << c.size;
            // The controller is not closed in this test, so a stream within its limit keeps its
            // subscription.
            EXPECT_EQ(fed.cancels, 0);
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{c.error});
            EXPECT_EQ(fed.cancels, 1) << "the stream is released";
            // The listener's error text is also logged, once, with the prefix in front.
            EXPECT_EQ(logs.messages(Level::WARNING),
                      std::vector<std::string>{"[DataStreams] " + c.error});
        }
    }
}

TEST(StreamReader, ReadAllDecodesEachChunkStrictly) {
    struct Case {
        const char *name;
        std::vector<std::string> chunks;
        std::optional<std::uint64_t> max;
        std::string text;
        std::string error;
    };
    // Each chunk has to be valid UTF-8 by itself. In the split row the bytes e4 b8 ad would form
    // one character if joined, yet the read fails at chunk 0, which ends after e4. For the limit
    // of 5, "abc" and "de" add up to exactly 5 and pass, while "abc" and "def" make 6 and fail,
    // with no partial text handed out.
    const std::vector<Case> table = {
        {"whole text", {"he", "llo \xe4\xb8\xad", ""}, std::nullopt, "hello \xe4\xb8\xad", ""},
        {"no chunks", {}, std::nullopt, "", ""},
        {"a character split over two chunks",
         {"a\xe4", "\xb8\xad"},
         std::nullopt,
         "",
         "DataStreamError: DataStreamErrorReason.DecodeFailed, Failed to decode chunk data: "
         "FormatException: Invalid UTF-8 byte sequence in chunk 0"},
        {"an overlong form",
         {"ok", "\xc0\xaf"},
         std::nullopt,
         "",
         "DataStreamError: DataStreamErrorReason.DecodeFailed, Failed to decode chunk data: "
         "FormatException: Invalid UTF-8 byte sequence in chunk 1"},
        {"exactly the read limit", {"abc", "de"}, 5, "abcde", ""},
        {"over the read limit",
         {"abc", "def"},
         5,
         "",
         "DataStreamError: DataStreamErrorReason.LengthExceeded, Stream text exceeds 5 bytes"},
    };
    for (const auto &c : table) {
        Fed fed(0);
        // The read begins before any chunk is added, and the check below confirms that it has
        // subscribed by then.
        auto out = readAll(*fed.reader, c.max);
        EXPECT_EQ(fed.listens, 1) << c.name;
        for (const auto &chunk : c.chunks)
            fed.add(chunk);
        // A good read finishes only here, since its text is not known to be complete until the
        // stream closes. In the failing rows the close comes after the read has already ended and
        // must change nothing.
        fed.controller->close();
        // Stops the test if the read is still waiting: its empty text and missing error would
        // otherwise look like the right result for the row without chunks.
        ASSERT_TRUE(out->done) << c.name;
        EXPECT_EQ(out->text, c.text) << c.name;
        EXPECT_EQ(out->error ? kit::describe(out->error) : "", c.error) << c.name;
        // The read cancels its subscription however it ended.
        EXPECT_EQ(fed.cancels, 1) << c.name;
    }
}

TEST(StreamReader, AnErrorFromTheFeedFailsTheRead) {
    Fed fed(0);
    auto out = readAll(*fed.reader);
    fed.add("part");
    // No close follows, so the error alone has to finish the read. The "part" received earlier
    // does not turn it into a success.
    fed.controller->error(std::make_exception_ptr(
        DataStreamError(DataStreamErrorReason::Incomplete, "chunk 3 missing")));
    ASSERT_TRUE(out->done);
    EXPECT_EQ(kit::describe(out->error),
              "DataStreamError: DataStreamErrorReason.Incomplete, chunk 3 missing");
}

TEST(StreamReader, OneSubscriptionThatHoldsEventsWhilePaused) {
    Fed fed(0);
    std::vector<std::string> seen;
    auto subscription = fed.reader->listen(
        {[&](const roomproto::DataStream_Chunk &c) { seen.push_back(c.content()); },
         {},
         [&] { seen.push_back("done"); }});
    // The second call gets the existing subscription and does not trigger onListen again. Its
    // empty listener does not replace the first one, which goes on receiving the events below.
    EXPECT_EQ(fed.reader->listen({}), subscription);
    EXPECT_EQ(fed.listens, 1);

    fed.add("a");
    subscription->pause();
    EXPECT_TRUE(fed.controller->isPaused());
    fed.add("b");
    // The close is held back behind "b", so that resuming delivers the data first and "done" last.
    fed.controller->close();
    EXPECT_EQ(seen, std::vector<std::string>{"a"});
    subscription->resume();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "done"}));
    // A second read of the same reader cannot be served.
    auto again = readAll(*fed.reader);
    // The refusal comes at once, with no chunk or close needed to bring it about.
    ASSERT_TRUE(again->done);
    EXPECT_EQ(kit::describe(again->error), "Bad state: Stream has already been listened to.");
}

} // namespace
