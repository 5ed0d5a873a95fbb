// The library's reassembly rules, on the pure state machine: packets in, events out.

#include "roomwire/src/streamlib/stream_reassembler.h"
#include "tests/roomwire/streams/stream_packets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace roomwire::streamlib;
using namespace stream_packets;

namespace {

// There is no default branch, so a compiler can warn when a kind is added without a name here.
// Until it gets one, such a kind prints as "?".
std::string kindName(StreamErrorKind kind) {
    switch (kind) {
    case StreamErrorKind::decompressionFailed:
        return "decompressionFailed";
    case StreamErrorKind::invalidUtf8:
        return "invalidUtf8";
    case StreamErrorKind::payloadTooLarge:
        return "payloadTooLarge";
    case StreamErrorKind::headerTooLarge:
        return "headerTooLarge";
    case StreamErrorKind::lengthExceeded:
        return "lengthExceeded";
    case StreamErrorKind::encryptionTypeMismatch:
        return "encryptionTypeMismatch";
    case StreamErrorKind::incomplete:
        return "incomplete";
    case StreamErrorKind::alreadyClosed:
        return "alreadyClosed";
    case StreamErrorKind::aborted:
        return "aborted";
    case StreamErrorKind::sendFailed:
        return "sendFailed";
    }
    return "?";
}

// One line per event: "open alice/s1 text", "data alice/s1 5", "end alice/s1 a=1 b=2",
// "fail alice/s1 incomplete", "ignored".
std::vector<std::string> summary(const std::vector<ReassemblyEvent> &events) {
    std::vector<std::string> out;
    // The sender is part of the name because the same id may be in use by two senders at once.
    const auto name = [](const StreamKey &k) { return k.identity + "/" + k.id; };
    for (const auto &e : events) {
        if (const auto *o = std::get_if<StreamOpened>(&e)) {
            out.push_back("open " + name(o->key) + (o->info.isText ? " text" : " bytes"));
        } else if (const auto *c = std::get_if<StreamContent>(&e)) {
            // Prints the size in place of the bytes, which keeps the expected line short even for
            // a chunk of kMaxStreamBytes.
            out.push_back("data " + name(c->key) + " " + std::to_string(c->bytes.size()));
        } else if (const auto *d = std::get_if<StreamEnded>(&e)) {
            std::string line = "end " + name(d->key);
            for (const auto &[k, v] : d->attributes)
                line += " " + k + "=" + v;
            out.push_back(line);
        } else if (const auto *f = std::get_if<StreamFailed>(&e)) {
            out.push_back("fail " + name(f->key) + " " + kindName(f->error.kind()));
        } else {
            // Catches whatever the branches above do not match, so a new event type would also
            // read as "ignored" until it gets a branch of its own.
            out.push_back("ignored");
        }
    }
    return out;
}

struct Case {
    const char *name;
    // A function rather than a ready list, so a row can adjust its packets in a few statements and
    // they are built only when the row runs.
    std::function<std::vector<roomproto::DataPacket>()> packets;
    std::vector<std::string> expected;
};

// The reassembler belongs to the caller and keeps its open streams between calls, so a test can
// feed it in stages and look at its state in between.
std::vector<std::string> feedAll(StreamReassembler &r,
                                 const std::vector<roomproto::DataPacket> &packets) {
    std::vector<ReassemblyEvent> all;
    for (const auto &p : packets) {
        // Packets go in as serialized bytes, so parsing is exercised too. One packet may yield
        // several events, such as an open followed at once by a failure, which is why they are
        // appended as a range.
        auto events = r.feed(p.SerializeAsString(), roomproto::Encryption_Type_NONE);
        all.insert(all.end(), events.begin(), events.end());
    }
    return summary(all);
}

TEST(StreamReassembler, FollowsTheFramingRules) {
    const std::string big(kMaxStreamBytes, 'x');
    const std::vector<Case> cases = {
        {"header, chunks and trailer; the trailer's attributes win and add",
         [] {
             // The header gives a=1 and b=2, the trailer b=3 and c=4. The result keeps a=1, takes
             // the trailer's b=3 and gains c=4.
             return std::vector{header("alice", "s1", "t", {{"a", "1"}, {"b", "2"}}),
                                chunk("alice", "s1", 0, "hello"), chunk("alice", "s1", 1, "!"),
                                trailer("alice", "s1", {{"b", "3"}, {"c", "4"}})};
         },
         {"open alice/s1 text", "data alice/s1 5", "data alice/s1 1", "end alice/s1 a=1 b=3 c=4"}},
        {"a byte header makes a byte stream",
         [] {
             // The helper makes a text header; asking for the byte header afterwards turns the
             // stream into a byte stream.
             auto h = header("alice", "s1", "t");
             h.mutable_stream_header()->mutable_byte_header()->set_name("f.bin");
             return std::vector{h, trailer("alice", "s1")};
         },
         {"open alice/s1 bytes", "end alice/s1"}},
        {"another sender cannot add to a stream with the same id",
         [] {
             // Mallory's chunk has index 0 as well, but it does not use up that index in alice's
             // stream: her own chunk 0 is still accepted afterwards, and her stream outlives
             // mallory's trailer.
             return std::vector{header("alice", "s1", "t"), chunk("mallory", "s1", 0, "evil"),
                                trailer("mallory", "s1"), chunk("alice", "s1", 0, "ok"),
                                trailer("alice", "s1")};
         },
         {"open alice/s1 text", "ignored", "ignored", "data alice/s1 2", "end alice/s1"}},
        {"a repeated chunk is ignored, a skipped one ends the stream as incomplete",
         [] {
             // After chunk 0 the stream waits for index 1. A second 0 lies behind that and is
             // harmless, while 2 lies ahead and means that data is lost. Chunk 3 then finds no
             // open stream.
             return std::vector{header("alice", "s1", "t"), chunk("alice", "s1", 0, "a"),
                                chunk("alice", "s1", 0, "a"), chunk("alice", "s1", 2, "c"),
                                chunk("alice", "s1", 3, "d")};
         },
         {"open alice/s1 text", "data alice/s1 1", "ignored", "fail alice/s1 incomplete",
          "ignored"}},
        {"a second header for an open id is ignored",
         [] {
             // The stream opened first carries on undisturbed, so the trailer still ends it
             // normally.
             return std::vector{header("alice", "s1", "t"), header("alice", "s1", "u"),
                                trailer("alice", "s1")};
         },
         {"open alice/s1 text", "ignored", "end alice/s1"}},
        {"a trailer with a reason ends the stream abnormally",
         [] {
             // The empty braces stand for the attributes, just to reach the reason parameter. It
             // is the non-empty reason that makes this an abort and not a normal end.
             return std::vector{header("alice", "s1", "t"),
                                trailer("alice", "s1", {}, "cancelled")};
         },
         {"open alice/s1 text", "fail alice/s1 aborted"}},
        {"a trailer before the announced length ends the stream as incomplete",
         [] {
             // Only 3 of the 10 announced bytes have arrived when the trailer comes, so a trailer
             // without a reason is not enough for a normal end.
             return std::vector{header("alice", "s1", "t", {}, 10), chunk("alice", "s1", 0, "abc"),
                                trailer("alice", "s1")};
         },
         {"open alice/s1 text", "data alice/s1 3", "fail alice/s1 incomplete"}},
        {"content beyond the announced length ends the stream",
         [] {
             // After "abc" the total is 3, and "de" would make it 5 against the announced 4. The
             // chunk is refused whole, not cut down to the one byte that still fits, and "f" comes
             // too late for the stream.
             return std::vector{header("alice", "s1", "t", {}, 4), chunk("alice", "s1", 0, "abc"),
                                chunk("alice", "s1", 1, "de"), chunk("alice", "s1", 2, "f")};
         },
         {"open alice/s1 text", "data alice/s1 3", "fail alice/s1 lengthExceeded", "ignored"}},
        {"an announced length over the cap fails at once",
         [] { return std::vector{header("alice", "s1", "t", {}, kMaxStreamBytes + 1)}; },
         {"open alice/s1 text", "fail alice/s1 lengthExceeded"}},
        {"a stream without an announced length is capped",
         [&] {
             // The first chunk fills the cap exactly and is delivered; the single byte after it is
             // the one that fails.
             return std::vector{header("alice", "s1", "t"), chunk("alice", "s1", 0, big),
                                chunk("alice", "s1", 1, "y")};
         },
         {"open alice/s1 text", "data alice/s1 " + std::to_string(kMaxStreamBytes),
          "fail alice/s1 lengthExceeded"}},
        {"inline content is the first content",
         [] {
             // Inline content takes no chunk index, so the first real chunk is still number 0.
             auto h = header("alice", "s1", "t");
             h.mutable_stream_header()->set_inline_content("hi");
             return std::vector{h, chunk("alice", "s1", 0, "!"), trailer("alice", "s1")};
         },
         {"open alice/s1 text", "data alice/s1 2", "data alice/s1 1", "end alice/s1"}},
        {"compressed and encrypted streams fail at once",
         [] {
             // The two headers need different ids to be judged separately. The second one fails
             // because it announces GCM while feedAll passes every packet in as unencrypted. In
             // both cases the open event still comes before the failure.
             auto z = header("alice", "s1", "t");
             z.mutable_stream_header()->set_compression(
                 roomproto::DataStream_CompressionType_DEFLATE_RAW);
             auto e = header("alice", "s2", "t");
             e.mutable_stream_header()->set_encryption_type(roomproto::Encryption_Type_GCM);
             return std::vector{z, e};
         },
         {"open alice/s1 text", "fail alice/s1 decompressionFailed", "open alice/s2 text",
          "fail alice/s2 encryptionTypeMismatch"}},
        {"an oversized header fails at once",
         [] {
             // The attribute value alone is as long as the header limit, so its key, the id and
             // the topic push the header over.
             return std::vector{
                 header("alice", "s1", "t", {{"k", std::string(kMaxHeaderBytes, 'v')}})};
         },
         {"open alice/s1 text", "fail alice/s1 headerTooLarge"}},
        {"packets of streams never opened, without an id, or not of streams are ignored",
         [] {
             // The four packets cover different reasons: a chunk and a trailer whose stream was
             // never opened, a header with an empty id, and a user packet that has no stream part.
             roomproto::DataPacket user = from("alice");
             user.mutable_user()->set_payload("x");
             return std::vector{chunk("alice", "nope", 0, "x"), trailer("alice", "nope"),
                                header("alice", "", "t"), user};
         },
         {"ignored", "ignored", "ignored", "ignored"}},
    };
    for (const auto &c : cases) {
        // A fresh reassembler for each row, because the rows reuse alice/s1 and a leftover stream
        // would change the next result.
        StreamReassembler r;
        EXPECT_EQ(feedAll(r, c.packets()), c.expected) << c.name;
        // Every row ends or fails the streams it opens, so a count above zero means that a
        // finished stream still holds its place.
        EXPECT_EQ(r.openCount(), 0u) << c.name;
    }
}

TEST(StreamReassembler, BytesThatAreNoPacketAreIgnored) {
    StreamReassembler r;
    // Bytes that cannot be parsed give one ignored event, not an exception or an empty list.
    const auto events = r.feed("\xff\xff\xff garbage", roomproto::Encryption_Type_NONE);
    EXPECT_EQ(summary(events), std::vector<std::string>{"ignored"});
}

TEST(StreamReassembler, OpenStreamsAreCappedAndAbortedBySenderOrAll) {
    StreamReassembler r;
    // The sender's number is the integer quotient of i and the per-sender cap. With a cap of 4,
    // for example, s0 to s3 would come from p0 and s4 to s7 from p1, so no sender is refused on
    // its own account.
    std::vector<roomproto::DataPacket> packets;
    // Senders p0, p1, ... each up to their own cap, until every place is taken.
    for (std::size_t i = 0; i < kMaxOpenStreams; ++i)
        packets.push_back(header("p" + std::to_string(i / kMaxOpenStreamsPerSender),
                                 "s" + std::to_string(i), "t"));
    feedAll(r, packets);
    EXPECT_EQ(r.openCount(), kMaxOpenStreams);
    // Carol has no stream open yet, so it is the total cap that turns her away, not her own.
    EXPECT_EQ(feedAll(r, {header("carol", "extra", "t")}), std::vector<std::string>{"ignored"});

    // The first sender holds its full share, so aborting it reports that many failures and frees
    // as many places.
    const auto left = summary(r.abortFrom("p0"));
    EXPECT_EQ(left.size(), kMaxOpenStreamsPerSender);
    for (const auto &line : left)
        EXPECT_TRUE(line.starts_with("fail p0/") && line.ends_with(" aborted")) << line;
    // Room again: a new stream opens.
    EXPECT_EQ(feedAll(r, {header("carol", "extra", "t")}),
              std::vector<std::string>{"open carol/extra text"});
    // What remains is the full house, less the streams of p0, plus the one carol has just opened.
    EXPECT_EQ(r.abortAll().size(), kMaxOpenStreams - kMaxOpenStreamsPerSender + 1);
    EXPECT_EQ(r.openCount(), 0u);
}

TEST(StreamReassembler, OneSenderCannotTakeEveryPlace) {
    // With equal caps one sender could fill every place, and the checks on the other senders below
    // would fail.
    static_assert(kMaxOpenStreamsPerSender < kMaxOpenStreams);
    StreamReassembler r;
    std::vector<roomproto::DataPacket> flood;
    for (std::size_t i = 0; i < kMaxOpenStreams; ++i)
        flood.push_back(header("mallory", "m" + std::to_string(i), "t"));
    const auto lines = feedAll(r, flood);
    EXPECT_EQ(r.openCountFrom("mallory"), kMaxOpenStreamsPerSender);
    // The headers past the sender's cap are ignored one by one. The cast matches the signed type
    // that std::count returns, so the comparison does not mix signed and unsigned.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ignored"),
              std::ptrdiff_t(kMaxOpenStreams - kMaxOpenStreamsPerSender));

    // Everyone else's streams go on meanwhile.
    EXPECT_EQ(feedAll(r, {header("alice", "a1", "t"), chunk("alice", "a1", 0, "hi"),
                          trailer("alice", "a1")}),
              (std::vector<std::string>{"open alice/a1 text", "data alice/a1 2", "end alice/a1"}));
    // Once one of its own streams ends, the sender may open another.
    feedAll(r, {trailer("mallory", "m0")});
    // m0 came first in the flood and is therefore sure to be among the accepted streams, so its
    // trailer really frees a place.
    EXPECT_EQ(feedAll(r, {header("mallory", "again", "t")}),
              std::vector<std::string>{"open mallory/again text"});
}

TEST(StreamReassembler, AStreamThatReceivesNothingForTheIdleTimeEndsAsIncomplete) {
    StreamReassembler r;
    // Passes the time in by hand, so the test can step to the exact millisecond of a deadline
    // without waiting.
    const auto at = [&r](std::int64_t ms, const roomproto::DataPacket &p) {
        return summary(r.feed(p.SerializeAsString(), roomproto::Encryption_Type_NONE, ms));
    };
    constexpr std::int64_t t0 = 1'000;
    // With no stream open there is no deadline to report.
    EXPECT_EQ(r.nextIdleAt(), std::nullopt);
    at(t0, header("alice", "quiet", "t"));
    at(t0, header("bob", "busy", "t"));
    // Both streams were last active at t0, so they share this deadline.
    EXPECT_EQ(r.nextIdleAt(), std::optional<std::int64_t>(t0 + kStreamIdleMs));

    // A chunk starts the wait afresh for its own stream only.
    at(t0 + kStreamIdleMs - 1, chunk("bob", "busy", 0, "x"));
    // One millisecond before alice's deadline nothing expires; the next check shows that reaching
    // it exactly is enough.
    EXPECT_TRUE(r.expireIdle(t0 + kStreamIdleMs - 1).empty());
    EXPECT_EQ(summary(r.expireIdle(t0 + kStreamIdleMs)),
              std::vector<std::string>{"fail alice/quiet incomplete"});
    // Bob's chunk came at t0 + kStreamIdleMs - 1, and a full idle time is added to that. With an
    // idle time of 100, alice would expire at 1100 and bob, heard from at 1099, at 1199.
    EXPECT_EQ(r.nextIdleAt(), std::optional<std::int64_t>(t0 + 2 * kStreamIdleMs - 1));
    EXPECT_TRUE(r.expireIdle(t0 + 2 * kStreamIdleMs - 2).empty());
    EXPECT_EQ(summary(r.expireIdle(t0 + 2 * kStreamIdleMs - 1)),
              std::vector<std::string>{"fail bob/busy incomplete"});
    EXPECT_EQ(r.nextIdleAt(), std::nullopt);
    // What still comes for a dropped stream belongs to nothing.
    EXPECT_EQ(at(t0 + 2 * kStreamIdleMs, chunk("alice", "quiet", 0, "late")),
              std::vector<std::string>{"ignored"});
}

TEST(Utf8, StrictValidationAndCharacterBoundaries) {
    struct V {
        std::string bytes;
        bool valid;
    };
    const std::vector<V> table = {
        {"", true},
        {"plain", true},
        {"\xe4\xb8\xad\xe6\x96\x87", true}, // 中文
        {"\xf0\x9f\x98\x80", true},         // U+1F600
        {"\xc0\xaf", false},                // overlong '/'
        {"\xed\xa0\x80", false},            // a surrogate
        {"\xf4\x90\x80\x80", false},        // above U+10FFFF
        {"\xe4\xb8", false},                // cut short
        {"\x80", false},                    // lone continuation byte
        {"\xff", false},
    };
    // PrintToString escapes the unprintable bytes, so a failing row can be recognised in the
    // output.
    for (const auto &v : table)
        EXPECT_EQ(isValidUtf8(v.bytes), v.valid) << testing::PrintToString(v.bytes);

    // The characters take 1, 1, 3 and 4 bytes, 9 in all, so a cut may fall only after byte 0, 1,
    // 2, 5 or 9.
    const std::string text = "ab\xe4\xb8\xad\xf0\x9f\x98\x80"; // a b 中 😀
    // A limit beyond the end gives the length of the text, not the limit.
    EXPECT_EQ(utf8PrefixLength(text, 100), text.size());
    EXPECT_EQ(utf8PrefixLength(text, 2), 2u);
    // Limits 3 and 4 fall inside the three-byte character, so the cut moves back to 2, before it.
    EXPECT_EQ(utf8PrefixLength(text, 3), 2u);
    EXPECT_EQ(utf8PrefixLength(text, 4), 2u);
    EXPECT_EQ(utf8PrefixLength(text, 5), 5u);
    // One byte short of the end still splits the last character, so all of it is left out and the
    // cut goes back to 5.
    EXPECT_EQ(utf8PrefixLength(text, 8), 5u);
}

} // namespace
