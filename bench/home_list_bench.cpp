// The conversation list tab under load: 5,000 conversations, each change a new message that
// lifts one conversation to the top with one more unread. Per change, the tab's main-thread
// work (its notification from the IM session: filter, model update, header) beside the decode
// of the change event the IM core sends for it. Goal: at most three times the decode.

#include "app/home/chats_tab.h"
#include "app/home/conversation_model.h"
#include "app/services.h"
#include "app/session/im_service.h"
#include "chatcore_kit/src/models/conversation_info.h"
#include "kit/json_read.h"
#include "kit/value.h"

#include <QApplication>
#include <QListView>

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kConversations = 5'000;
constexpr int kChangesPerSecond = 100;

kit::Value conversationJson(int i, std::int64_t unread, std::int64_t t) {
    const bool group = i % 4 == 0;
    kit::Value message = {{"clientMsgID", "c" + std::to_string(i) + "-" + std::to_string(t)},
                          {"serverMsgID", "s" + std::to_string(t)},
                          {"createTime", t},
                          {"sendTime", t},
                          {"sessionType", group ? 3 : 1},
                          {"sendID", "u" + std::to_string(i)},
                          {"recvID", "me"},
                          {"senderNickname", "User " + std::to_string(i)},
                          {"contentType", 101},
                          {"status", 2},
                          {"textElem", {{"content", "message number " + std::to_string(t)}}}};
    kit::Value c = {{"conversationID", (group ? "sg_g" : "si_me_u") + std::to_string(i)},
                    {"conversationType", group ? 3 : 1},
                    {"showName", (group ? "Group " : "User ") + std::to_string(i)},
                    {"faceURL", ""},
                    {"recvMsgOpt", 0},
                    {"unreadCount", unread},
                    {"latestMsg", message.dump()},
                    {"latestMsgSendTime", t},
                    {"isPinned", false}};
    if (group)
        c["groupID"] = "g" + std::to_string(i);
    else
        c["userID"] = "u" + std::to_string(i);
    return c;
}

// The change event of conversation `i`: the JSON text of a list holding it.
std::string changeEvent(int i, std::int64_t t) {
    kit::Value list = kit::Value::array();
    list.push_back(conversationJson(i, 1, t));
    return list.dump();
}

std::vector<chatcore::ConversationInfo> startList() {
    std::vector<chatcore::ConversationInfo> out;
    out.reserve(kConversations);
    for (int i = 0; i < kConversations; ++i)
        out.push_back(chatcore::ConversationInfo::fromJson(
            conversationJson(i, 0, 1'765'000'000'000LL - i * 1000)));
    return out;
}

void BM_DecodeChangeEvent(benchmark::State &state) {
    std::vector<std::string> events;
    for (int i = 0; i < 1000; ++i)
        events.push_back(changeEvent((i * 37) % kConversations, 1'766'000'000'000LL + i));
    std::size_t k = 0;
    for (auto _ : state) {
        const auto parsed = kit::readJson(events[k]);
        for (const auto &c : parsed)
            benchmark::DoNotOptimize(chatcore::ConversationInfo::fromJson(c));
        k = (k + 1) % events.size();
    }
}

// The number a conversation id ends with.
int numberOf(const std::string &conversationID) {
    return std::stoi(conversationID.substr(conversationID.find_last_not_of("0123456789") + 1));
}

// One change as the tab meets it: the IM session's list now has the changed conversation on
// top, and the session notifies.
void BM_TabChange(benchmark::State &state) {
    auto &im = sarn::ImService::I();
    im.conversations = startList();
    sarn::ChatsTab tab;
    tab.resize(400, 800);
    std::int64_t t = 1'766'000'000'000LL;
    int k = 0;
    for (auto _ : state) {
        // The list as the refresh leaves it: conversation k, with its new message, first. Not
        // timed: only the tab's reaction is.
        auto &list = im.conversations;
        const auto it = list.begin() + (k % kConversations);
        auto changed = chatcore::ConversationInfo::fromJson(
            conversationJson(numberOf(it->conversationID), it->unreadCount + 1, ++t));
        list.erase(it);
        list.insert(list.begin(), std::move(changed));
        const auto start = std::chrono::steady_clock::now();
        im.notifyListeners();
        // The view's delayed relayout, which runs at most once per pass of the event loop.
        QCoreApplication::processEvents();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        k = (k + 37) % kConversations;
    }
    if (tab.model()->rowCount() != kConversations) state.SkipWithError("rows lost");
}

BENCHMARK(BM_DecodeChangeEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TabChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (const auto r = reporter.ratio("BM_TabChange/manual_time", "BM_DecodeChangeEvent"))
        std::printf("%d conversations, %d changes per second: tab work per change / decode of "
                    "the change event = %.2f (goal: at most 3)\n",
                    kConversations, kChangesPerSecond, *r);
    return 0;
}
