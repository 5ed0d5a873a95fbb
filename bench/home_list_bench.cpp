// The conversation list tab under load: 5,000 conversations, each change a new message that
// lifts one conversation to the top with one more unread. Per change, the main thread's work
// from the change event of the IM core to the tab's rows (the event's decode, the IM session
// applying the conversations it carries, the tab's notification: filter, model update, header,
// relayout) beside the decode of the change event alone. Goal: at most three times the decode.
// For scale, the session's comparison of a reloaded list and the decode of the whole list that
// a reload brings are measured too: the reloads that other events still start.

#include "app/home/chats_tab.h"
#include "app/home/conversation_model.h"
#include "app/services.h"
#include "app/session/conversation_list.h"
#include "app/session/im_service.h"
#include "chatcore_kit/src/models/conversation_info.h"
#include "kit/json_read.h"
#include "kit/value.h"

#include <QApplication>
#include <QListView>

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kConversations = 5'000;

// The main thread's processor time in seconds: the machine may be shared, and waiting for a
// processor is not work of the thread.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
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
std::string changeEvent(int i, std::int64_t unread, std::int64_t t) {
    kit::Value list = kit::Value::array();
    list.push_back(conversationJson(i, unread, t));
    return list.dump();
}

// The change event's decode, as the IM core's event dispatch does it.
std::vector<chatcore::ConversationInfo> decode(const std::string &event) {
    const auto parsed = kit::readJson(event);
    std::vector<chatcore::ConversationInfo> out;
    out.reserve(parsed.size());
    for (const auto &c : parsed)
        out.push_back(chatcore::ConversationInfo::fromJson(c));
    return out;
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
        events.push_back(changeEvent((i * 37) % kConversations, 1, 1'766'000'000'000LL + i));
    std::size_t k = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        auto list = decode(events[k]);
        benchmark::DoNotOptimize(list.data());
        state.SetIterationTime(threadSeconds() - start);
        k = (k + 1) % events.size();
    }
}

// The number a conversation id ends with.
int numberOf(const std::string &conversationID) {
    return std::stoi(conversationID.substr(conversationID.find_last_not_of("0123456789") + 1));
}

// The list as a refresh leaves it after a new message in conversation `k % kConversations`
// (counted from the top): that conversation first, with one more unread and a new last message.
void lift(std::vector<chatcore::ConversationInfo> &list, int k, std::int64_t t) {
    const auto it = list.begin() + (k % kConversations);
    auto changed = chatcore::ConversationInfo::fromJson(
        conversationJson(numberOf(it->conversationID), it->unreadCount + 1, t));
    list.erase(it);
    list.insert(list.begin(), std::move(changed));
}

// Enough rounds for a steady figure: each round copies the whole list outside the timing.
constexpr int kRounds = 1500;

// One change as it reaches the tab: the change event decoded, the IM session applying it and
// notifying, the tab following. Timed from the decode to the end of the event loop pass that
// follows (the view's delayed relayout runs there). The painting of the rows on screen is left
// out here and measured on its own below: it does not grow with the list, and repaints of one
// pass are merged.
void BM_TabChange(benchmark::State &state) {
    auto &im = sarn::ImService::I();
    im.replaceConversations(startList());
    sarn::ChatsTab tab;
    tab.resize(400, 800);
    tab.show();
    tab.list()->viewport()->setUpdatesEnabled(false);
    QCoreApplication::processEvents();
    std::int64_t t = 1'766'000'000'000LL;
    int k = 0;
    for (auto _ : state) {
        const auto &lifted = im.conversations[std::size_t(k)];
        const std::string event =
            changeEvent(numberOf(lifted.conversationID), lifted.unreadCount + 1, ++t);
        const double start = threadSeconds();
        auto list = decode(event);
        im._onConversations(list);
        QCoreApplication::processEvents();
        state.SetIterationTime(threadSeconds() - start);
        k = (k + 37) % kConversations;
    }
    if (tab.model()->rowCount() != kConversations || im.conversations.size() != kConversations)
        state.SkipWithError("rows lost");
    for (int i = 0; i < kConversations; ++i)
        if (tab.model()->at(i).conversationID != im.conversations[std::size_t(i)].conversationID) {
            state.SkipWithError("rows out of order");
            break;
        }
    if (im.conversations[0].latestMsgSendTime != t) state.SkipWithError("change not on top");
}

// One frame of the tab's rows on screen (a 400 × 800 list), as each change's repaint costs.
void BM_TabPaint(benchmark::State &state) {
    sarn::ImService::I().replaceConversations(startList());
    sarn::ChatsTab tab;
    tab.resize(400, 800);
    tab.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const double start = threadSeconds();
        tab.list()->viewport()->repaint();
        state.SetIterationTime(threadSeconds() - start);
    }
}

// The IM session's own part of a reload: finding what changed against the list it held. It
// runs before the notification, on every reload.
void BM_ListReplace(benchmark::State &state) {
    sarn::ConversationList held([] { return true; }, [] {});
    auto list = startList();
    held.replace(list);
    std::int64_t t = 1'766'000'000'000LL;
    int k = 0;
    for (auto _ : state) {
        lift(list, k, ++t);
        auto next = list;
        const double start = threadSeconds();
        held.replace(std::move(next));
        state.SetIterationTime(threadSeconds() - start);
        k = (k + 37) % kConversations;
    }
}

// The decode of the whole list that the IM core answers a reload with.
void BM_DecodeWholeList(benchmark::State &state) {
    kit::Value all = kit::Value::array();
    for (int i = 0; i < kConversations; ++i)
        all.push_back(conversationJson(i, 0, 1'765'000'000'000LL - i * 1000));
    const std::string text = all.dump();
    for (auto _ : state) {
        const double start = threadSeconds();
        const auto parsed = kit::readJson(text);
        std::vector<chatcore::ConversationInfo> out;
        out.reserve(parsed.size());
        for (const auto &c : parsed)
            out.push_back(chatcore::ConversationInfo::fromJson(c));
        benchmark::DoNotOptimize(out.data());
        state.SetIterationTime(threadSeconds() - start);
    }
}

BENCHMARK(BM_DecodeChangeEvent)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TabChange)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TabPaint)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListReplace)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeWholeList)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (const auto r = reporter.ratio("BM_TabChange/iterations:1500/manual_time",
                                      "BM_DecodeChangeEvent/manual_time"))
        std::printf(
            "%d conversations, %d changes per second: main-thread work per change / decode of "
            "the change event = %.2f (goal: at most 3)\n",
            kConversations, kChangesPerSecond, *r);
    if (const auto r = reporter.ratio("BM_ListReplace/iterations:1500/manual_time",
                                      "BM_DecodeChangeEvent/manual_time"))
        std::printf("the session's comparison per reload / decode of the change event = %.2f\n",
                    *r);
    if (const auto r =
            reporter.ratio("BM_DecodeWholeList/manual_time", "BM_DecodeChangeEvent/manual_time"))
        std::printf("the decode of the whole list a reload brings / decode of the change event "
                    "= %.0f\n",
                    *r);
    return 0;
}
