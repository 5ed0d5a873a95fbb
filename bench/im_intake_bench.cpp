// Intake of new-message events by the IM session, beside the plain JSON decode of the same
// events. Goal: intake costs at most three times the decode.

#include "app/services.h"
#include "app/session/im_service.h"
#include "chatcore_kit/src/models/message.h"
#include "kit/value.h"

#include <QCoreApplication>

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Measures how long JSON event texts take to pass into the session, against only parsing them. One
// shared list of texts feeds both benchmarks. The intake run resets the services and loads the
// conversations with the clock paused, then decodes each text into a message record, hands it to
// the service and flushes the posted events. After the run, main asks the reporter for the ratio
// of the two times.
constexpr int kEvents = 10'000;
constexpr int kConversations = 5'000;

// The events as the IM core hands them over: one JSON text per new message, spread over the
// conversations, with a translation payload now and then.
const std::vector<std::string> &events() {
    // Built once, on the first call. Both benchmarks fetch the list before their loops, so
    // building the texts is never timed.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        out.reserve(kEvents);
        for (int i = 0; i < kEvents; ++i) {
            // Events i and i + 5,000 share a peer, so each conversation gets two messages: 7 and
            // 5,007 both come from "u7".
            const int peer = i % kConversations;
            kit::Value m = {
                {"clientMsgID", "c" + std::to_string(i)},
                {"serverMsgID", "s" + std::to_string(i)},
                {"createTime", 1'765'000'000'000LL + i},
                {"sendTime", 1'765'000'000'000LL + i},
                {"sessionType", 1},
                {"sendID", "u" + std::to_string(peer)},
                {"recvID", "me"},
                {"msgFrom", 100},
                {"senderNickname", "User " + std::to_string(peer)},
                {"status", 2},
            };
            if (i % 10 == 9) {
                m["contentType"] = 110;
                // From the second pass on, the origin is the serverMsgID of the same peer's first
                // event: event 5,019 names "s19". In the first pass it is "s-early", which no
                // event carries.
                const kit::Value payload = {
                    {"type", "translation"},
                    {"origin", i >= kConversations ? "s" + std::to_string(i - kConversations)
                                                   : std::string("s-early")},
                    {"source", "zh"},
                    {"translations", {{"en", "hello"}}}};
                // The payload goes in as dumped text, so a plain decode of the event leaves it as
                // one string.
                m["customElem"] = {{"data", payload.dump()}};
            } else {
                m["contentType"] = 101;
                m["textElem"] = {{"content", "message number " + std::to_string(i)}};
            }
            out.push_back(m.dump());
        }
        return out;
    }();
    return list;
}

void fillConversations(sarn::ImService &svc) {
    std::vector<chatcore::ConversationInfo> list;
    list.reserve(kConversations);
    for (int i = 0; i < kConversations; ++i) {
        chatcore::ConversationInfo c;
        c.conversationID = "si_me_u" + std::to_string(i);
        // Must match the sendID that events() writes for the same number.
        c.userID = "u" + std::to_string(i);
        c.unreadCount = i % 3;
        list.push_back(std::move(c));
    }
    svc.replaceConversations(std::move(list));
}

void BM_PlainDecode(benchmark::State &state) {
    const auto &list = events();
    for (auto _ : state) {
        for (const auto &e : list) {
            kit::Value v = kit::Value::parse(e);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_Intake(benchmark::State &state) {
    const auto &list = events();
    std::size_t delivered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Comes before I() is called, so that svc and the listener below belong to this iteration
        // and not to services from the one before.
        sarn::Services::I().dropAll();
        auto &svc = sarn::ImService::I();
        svc.userID = QStringLiteral("me");
        svc.connState = sarn::ConnState::connected;
        fillConversations(svc);
        auto sub = svc.incoming().listen([&delivered](const chatcore::Message &) { ++delivered; });
        state.ResumeTiming();
        for (const auto &e : list) {
            const auto message = chatcore::Message::fromJson(kit::Value::parse(e));
            svc._onMessage(message);
        }
        // Deliveries to the stream's listener are part of the intake.
        QCoreApplication::sendPostedEvents();
        benchmark::DoNotOptimize(svc.totalUnread());
    }
    benchmark::DoNotOptimize(delivered);
    state.SetItemsProcessed(state.iterations() * kEvents);
}

BENCHMARK(BM_PlainDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intake)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Looks the results up by function name, so renaming a benchmark means changing it here too.
    // The goal is only printed and does not affect the exit code.
    if (const auto r = reporter.ratio("BM_Intake", "BM_PlainDecode"))
        std::printf("%d events into %d conversations: intake / plain decode = %.2f (goal: at most "
                    "3)\n",
                    kEvents, kConversations, *r);
    return 0;
}
