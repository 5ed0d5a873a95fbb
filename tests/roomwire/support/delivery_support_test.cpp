// The small utilities behind reliable delivery: the resend buffer, the map of received
// sequences and the re-armable wake-up signal.

#include "roomwire/src/support/data_packet_buffer.h"
#include "roomwire/src/support/reusable_completer.h"
#include "roomwire/src/support/ttl_map.h"
#include "tests/roomwire/support/log_capture.h"

#include "testing/fake_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using roomwire::BufferedDataPacket;
using roomwire::DataPacketBuffer;
using roomwire::ReusableCompleter;
using roomwire::TTLMap;
using testing_support::FakeClock;

namespace {

BufferedDataPacket packet(std::uint32_t sequence, qsizetype bytes) {
    return {QByteArray(bytes, 'x'), sequence};
}

std::vector<std::uint32_t> sequences(const DataPacketBuffer &buffer) {
    std::vector<std::uint32_t> out;
    for (const auto &p : buffer.getAll())
        out.push_back(p.sequence);
    return out;
}

// Packets 1..n of the given sizes.
DataPacketBuffer bufferOf(const std::vector<qsizetype> &sizes) {
    DataPacketBuffer buffer;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        buffer.push(packet(static_cast<std::uint32_t>(i + 1), sizes[i]));
    return buffer;
}

// At 30, packet 2 stays because the 30 newer bytes equal the amount and do not exceed it, while
// packet 1 has 50 newer bytes and goes; it stays only from 50 on. Zero is a case of its own:
// nothing is waiting in the channel, so even the newest packet goes.
TEST(DataPacketBufferTest, AlignsToTheBufferedAmountKeepingTheUnsentTail) {
    struct Case {
        std::uint64_t bufferedAmount;
        std::vector<std::uint32_t> kept;
    };
    // Sizes 10, 20, 30: a packet goes when the newer packets alone exceed what the channel holds.
    const std::vector<Case> cases = {
        {0, {}},      {1, {3}},        {29, {3}},         {30, {2, 3}},
        {49, {2, 3}}, {50, {1, 2, 3}}, {1000, {1, 2, 3}},
    };
    for (const auto &c : cases) {
        DataPacketBuffer buffer = bufferOf({10, 20, 30});
        buffer.alignBufferedAmount(c.bufferedAmount);
        EXPECT_EQ(sequences(buffer), c.kept) << "buffered " << c.bufferedAmount;
        // Recounted from the packets themselves, because the running total must stay right after a
        // partial drop too.
        std::uint64_t total = 0;
        for (const auto &p : buffer.getAll())
            total += static_cast<std::uint64_t>(p.message.size());
        EXPECT_EQ(buffer.totalBytes(), total) << "buffered " << c.bufferedAmount;
    }
}

TEST(DataPacketBufferTest, PopToSequenceDropsUpToAndIncludingIt) {
    DataPacketBuffer buffer = bufferOf({5, 5, 5, 5});
    buffer.popToSequence(2);
    EXPECT_EQ(sequences(buffer), (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(buffer.totalBytes(), 10u);
    // 0 lies before every stored sequence and drops nothing; 9, further down, lies past the last
    // one and empties the buffer without needing an exact match.
    buffer.popToSequence(0);
    EXPECT_EQ(buffer.length(), 2u);
    buffer.popToSequence(9);
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_EQ(buffer.totalBytes(), 0u);
}

TEST(DataPacketBufferTest, TheThousandAndFirstPushDropsTheOldestWithOneWarning) {
    LogCapture logs;
    DataPacketBuffer buffer;
    // 1000 packets of 2048 bytes come to 2000 KB, far below the byte limit, so the packet count
    // alone forces the drop at the next push.
    for (std::uint32_t s = 1; s <= 1000; ++s)
        buffer.push(packet(s, 2048));
    EXPECT_TRUE(logs.messages(roomwire::Level::WARNING).empty());
    buffer.push(packet(1001, 2048));
    EXPECT_EQ(buffer.length(), 1000u);
    EXPECT_EQ(buffer.getAll().front().sequence, 2u);
    EXPECT_EQ(logs.messages(roomwire::Level::WARNING),
              (std::vector<std::string>{"DataPacketBuffer limit reached: removed 1 old packets. "
                                        "Current: 1000 packets, 2000KB. Limits: 1000 packets, "
                                        "65536KB"}));
}

TEST(DataPacketBufferTest, APacketLargerThanTheByteLimitStaysAlone) {
    DataPacketBuffer buffer = bufferOf({100, 100});
    const qsizetype huge = qsizetype(DataPacketBuffer::kMaxBytes) + 1;
    // Old packets are dropped to make room, but the newest is kept whatever its size, so
    // totalBytes() can exceed kMaxBytes while a single packet is held.
    buffer.push(packet(3, huge));
    EXPECT_EQ(sequences(buffer), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(buffer.totalBytes(), std::uint64_t(huge));
}

TEST(TTLMapTest, EntriesLiveThirtySecondsFromTheirLastSet) {
    FakeClock clock;
    TTLMap map;
    map.set("PA_1", 9);
    // An entry still counts at exactly 30'000 ms. The second set() restarts its time, so it is
    // alive 29'000 ms later and gone after 1'001 more, at an age of 30'001 ms.
    clock.advance(30'000);
    EXPECT_EQ(map.get("PA_1"), 9);
    map.set("PA_1", 10);
    clock.advance(29'000);
    EXPECT_EQ(map.get("PA_1"), 10);
    clock.advance(1'001);
    EXPECT_EQ(map.get("PA_1"), std::nullopt);
    // Reading an expired entry removes it.
    EXPECT_TRUE(map.keys().empty());
}

TEST(TTLMapTest, TheSweepDropsExpiredEntriesUntilDisposed) {
    FakeClock clock;
    TTLMap map;
    map.set("old", 1);
    clock.advance(20'000);
    map.set("new", 2);
    // The sweep at 45 s finds "old" expired (set at 0) and keeps "new" (set at 20 s).
    clock.advance(25'000);
    // Asks keys() and not get(), because get() drops an expired entry by itself and would hide a
    // sweep that did nothing.
    EXPECT_EQ(map.keys(), (std::vector<std::string>{"new"}));
    map.dispose();
    EXPECT_EQ(map.size(), 0u);
    // The sweep's timer must go with the map's contents, or it would keep firing for a map that is
    // no longer in use.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// Takes the round by value and shares the outcome, so the coroutine's frame owns what it needs and
// callers can drop the task. The outcome stays empty until the round ends, which tells a pending
// wait from a finished one.
kit::Task<> waitOn(kit::Completer<> round, std::shared_ptr<std::string> outcome) {
    try {
        co_await round;
        *outcome = "woken";
    } catch (const kit::Exception &e) {
        *outcome = e.message();
    }
}

TEST(ReusableCompleterTest, CompleteWakesTheWaitersOnceAndTheNextWaitGetsAFreshRound) {
    ReusableCompleter signal;
    auto first = std::make_shared<std::string>();
    auto second = std::make_shared<std::string>();
    waitOn(signal.next(), first);
    // Joins the round that the first waiter is on, so one complete() has to wake both. They resume
    // inside that call, as the outcomes are checked right after it with no event loop turn
    // between.
    waitOn(signal.next(), second);
    EXPECT_TRUE(signal.isWaiting());
    EXPECT_TRUE(signal.complete());
    EXPECT_EQ(*first, "woken");
    EXPECT_EQ(*second, "woken");
    // With no new next() since, there is no open round to complete, hence false.
    EXPECT_FALSE(signal.complete());

    auto third = std::make_shared<std::string>();
    waitOn(signal.next(), third);
    EXPECT_EQ(*third, "") << "a completed round must not be handed to a new waiter";
    EXPECT_TRUE(signal.complete());
    EXPECT_EQ(*third, "woken");
}

TEST(ReusableCompleterTest, ResetFailsOnlyARoundSomebodyWaitsOn) {
    ReusableCompleter signal;
    auto waiter = std::make_shared<std::string>();
    waitOn(signal.next(), waiter);
    signal.reset();
    EXPECT_EQ(*waiter, "ReusableCompleter reset");
    // The failed round is replaced at once, so the signal can be used again without further steps.
    EXPECT_FALSE(signal.isCompleted());
    EXPECT_FALSE(signal.isWaiting());

    // Nobody waits: the round ends quietly and a fresh one starts.
    signal.reset();
    auto later = std::make_shared<std::string>();
    waitOn(signal.next(), later);
    EXPECT_TRUE(signal.complete());
    EXPECT_EQ(*later, "woken");
}

} // namespace
