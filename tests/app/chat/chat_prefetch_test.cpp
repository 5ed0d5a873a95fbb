/*
 * Runs the conversation page against a scripted history page and a side server that answers late,
 * to pin down which stored translations are read ahead and how many at a time. SetUp scripts both
 * sources, consent() runs before openPeer(), and the tests then move the clock by hand so that
 * replies arrive only when they say so. asked() takes the order of reads from the server's request
 * log, and translated() checks that log against what the rows hold.
 */
#include "tests/app/chat/chat_fixture.h"

#include "app/translation/ai_consent.h"

#include <algorithm>

using namespace chat_test;
using testing_support::runLoopUntil;
using testing_support::runTask;
using testing_support::ScriptedReply;

namespace {

constexpr std::int64_t kReplyDelayMs = 1000;

class PrefetchTest : public ChatPageTest {
protected:
    // A page of 25 messages in Chinese, oldest first: p2 is own and p3 has no server id.
    void SetUp() override {
        ChatPageTest::SetUp();
        std::vector<chatcore::Message> history;
        for (int i = 1; i <= 25; ++i) {
            auto m =
                text("p" + std::to_string(i), "u2", "你好，第" + std::to_string(i) + "条消息", i);
            if (i == 2) m.sendID = "u1";
            if (i == 3) m.serverMsgID.reset();
            history.push_back(m);
            // The lambda is called on the spot, so its reference to i is used only while that i is
            // alive.
            side.on("GET", QString("/v1/messages/s-p%1/translations").arg(i), [&] {
                auto r = ScriptedReply::json(
                    200, kit::Value{{"translations", {{"en", "Hello " + std::to_string(i)}}}});
                r.delayMs = kReplyDelayMs;
                return r;
            }());
        }
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(history));
    }

    void consent(bool accepted) {
        side.on("GET", "/v1/me/translation-consent",
                ScriptedReply::json(200, kit::Value{{"version", "1"},
                                                    {"providers", kit::Value::array({"p"})},
                                                    {"decided", true},
                                                    {"accepted", accepted}}));
        runTask(sarn::AiConsent::I().load());
        ASSERT_EQ(sarn::AiConsent::I().enabled(), accepted);
    }

    std::vector<std::string> asked() {
        std::vector<std::string> out;
        // "/v1/messages/s-p4/translations" splits at its slashes into an empty part 0, "v1",
        // "messages" and then "s-p4" at index 3.
        for (const auto &r : side.requests())
            if (r.path.startsWith("/v1/messages/"))
                out.push_back(r.path.section('/', 3, 3).toStdString());
        return out;
    }
    // How many of the asked ones have their translation on the screen.
    std::size_t translated() {
        std::size_t n = 0;
        for (const auto &id : asked())
            n += page->rows().translation(QString::fromStdString(id)).has_value() ? 1 : 0;
        return n;
    }
};

TEST_F(PrefetchTest, TheFifteenOldestCandidatesAreReadThreeAtATime) {
    consent(true);
    openPeer();
    for (int group = 0; group < 5; ++group) {
        const std::size_t want = static_cast<std::size_t>(3 * (group + 1));
        ASSERT_TRUE(runLoopUntil([&] { return asked().size() >= want; })) << "group " << group;
        // Settling gives a read beyond this group the chance to show up before the exact count.
        settle();
        // The next group waits for the answers of this one.
        EXPECT_EQ(asked().size(), want);
        clock.advance(kReplyDelayMs);
        ASSERT_TRUE(runLoopUntil([&] { return translated() >= want; }));
    }
    // One more reply delay passes, so that a sixth group would have its chance to start.
    clock.advance(kReplyDelayMs);
    settle();
    // The fifteen oldest that qualify, in page order.
    std::vector<std::string> expected;
    // p2 and p3 drop out, so 1 and 4 to 17 make fifteen, and p18 is the sixteenth candidate.
    for (int i : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
        expected.push_back("s-p" + std::to_string(i));
    // Within a group the three reads run side by side and reach the server in any order.
    auto got = asked();
    for (std::size_t g = 0; g + 3 <= got.size(); g += 3) {
        std::sort(got.begin() + long(g), got.begin() + long(g) + 3);
        // The ids sort as strings, with s-p10 before s-p9, so the expected group needs the same
        // sort as the one received.
        std::sort(expected.begin() + long(g), expected.begin() + long(g) + 3);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(page->rows().translation("s-p4").value_or(QString()), "Hello 4");
    EXPECT_FALSE(page->rows().translation("s-p18").has_value());
    for (const auto &r : side.requests())
        EXPECT_NE(r.path, "/v1/translate") << "the prefetch asked for a new translation";
}

TEST_F(PrefetchTest, NothingIsReadWithoutConsent) {
    consent(false);
    openPeer();
    clock.advance(kReplyDelayMs);
    settle();
    // The history did arrive, so the empty log below is not due to a page without messages.
    EXPECT_TRUE(page->historyLoaded());
    EXPECT_TRUE(asked().empty());
}

} // namespace
