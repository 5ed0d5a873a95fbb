// Channel codec throughput: a typical IM request map, and a method-call envelope carrying a
// 1,000-message history result, each encoded and decoded, beside a plain copy of the same bytes.
#include "kit/standard_codec.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Mixes nested maps, short strings, UTF-8 text, a bool, small integers and a createTime too large
// for 32 bits, so one request takes the codec through several value kinds. The encode, decode and
// copy runs all start from this same map.
kit::Value requestMap() {
    return {{"message",
             {{"clientMsgID", "c6f1d5b9e0a84f4c9a7d2b1e3f5a6c7d"},
              {"sendID", "u_1024"},
              {"recvID", "u_2048"},
              {"contentType", 101},
              {"sessionType", 1},
              {"textElem", {{"content", "明天上午十点开会，请准时参加。"}}},
              {"createTime", 1765000000123LL}}},
            {"userID", "u_2048"},
            {"groupID", ""},
            {"offlinePushInfo",
             {{"title", "Sarn Me"},
              {"desc", "明天上午十点开会"},
              {"ex", R"({"t":"s","u":"u_1024","n":"Anan"})"},
              {"iOSPushSound", "sarn_chime.wav"},
              {"iOSBadgeCount", true}}},
            {"ManagerName", "messageManager"},
            {"operationID", "1765000000123"}};
}

// Depends only on the loop index, so each call builds the same list and the encode, decode and
// copy figures refer to equal content. The fields vary by row: row 0 is from "u_2" and read, row 1
// from "u_1" and unread, and the nickname's number starts again at 0 on row 7.
kit::Value historyResult() {
    kit::Value list = kit::Value::array();
    for (int i = 0; i < 1000; ++i) {
        list.push_back({{"clientMsgID", "msg_" + std::to_string(i)},
                        {"serverMsgID", "srv_" + std::to_string(i)},
                        {"createTime", 1765000000000LL + i},
                        {"sendTime", 1765000000000LL + i},
                        {"sessionType", 3},
                        {"sendID", i % 2 ? "u_1" : "u_2"},
                        {"groupID", "g_42"},
                        {"senderNickname", "ผู้ใช้ " + std::to_string(i % 7)},
                        {"contentType", 101},
                        {"status", 2},
                        {"isRead", i % 3 == 0},
                        {"textElem", {{"content", "第 " + std::to_string(i) + " 条消息 hello"}}},
                        {"exMap", kit::Value::object()}});
    }
    return {{"messageList", std::move(list)}, {"isEnd", false}, {"lastMinSeq", 12}};
}

// Call it after the timing loop, when the iteration count is final. `bytes` is the encoded size of
// one message: 1,000 iterations of 500 bytes count as 500,000 bytes processed. Decoding counts its
// input and encoding its output, so their rates compare directly with the plain copy.
void report(benchmark::State &state, qsizetype bytes) {
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_EncodeRequest(benchmark::State &state) {
    const auto v = requestMap();
    qsizetype n = 0;
    for (auto _ : state) {
        auto bytes = kit::StandardMethodCodec::encodeMethodCall({"sendMessage", v});
        // The size is known only once encoded; every pass encodes the same value, so the last size
        // stands for all.
        n = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    report(state, n);
}

void BM_DecodeRequest(benchmark::State &state) {
    const auto bytes = kit::StandardMethodCodec::encodeMethodCall({"sendMessage", requestMap()});
    for (auto _ : state) {
        auto call = kit::StandardMethodCodec::decodeMethodCall(bytes);
        benchmark::DoNotOptimize(call);
    }
    report(state, bytes.size());
}

void BM_EncodeHistoryEnvelope(benchmark::State &state) {
    const auto v = historyResult();
    qsizetype n = 0;
    for (auto _ : state) {
        auto bytes = kit::StandardMethodCodec::encodeSuccessEnvelope(v);
        n = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    report(state, n);
}

void BM_DecodeHistoryEnvelope(benchmark::State &state) {
    // Encoded once ahead of the loop, so the timing holds the decode alone.
    const auto bytes = kit::StandardMethodCodec::encodeSuccessEnvelope(historyResult());
    for (auto _ : state) {
        auto v = kit::StandardMethodCodec::decodeEnvelope(bytes);
        benchmark::DoNotOptimize(v);
    }
    report(state, bytes.size());
}

// The floor: copying the encoded bytes of each message once.
void BM_PlainCopy(benchmark::State &state) {
    // Argument 0 picks the request, any other value the history envelope.
    const auto bytes =
        state.range(0) == 0
            ? kit::StandardMethodCodec::encodeMethodCall({"sendMessage", requestMap()})
            : kit::StandardMethodCodec::encodeSuccessEnvelope(historyResult());
    for (auto _ : state) {
        // Without Uninitialized the buffer would be filled first and each byte written twice. The
        // allocation stays inside the timing.
        QByteArray copy(bytes.size(), Qt::Uninitialized);
        std::memcpy(copy.data(), bytes.constData(), std::size_t(bytes.size()));
        benchmark::DoNotOptimize(copy);
    }
    report(state, bytes.size());
}

BENCHMARK(BM_EncodeRequest);
BENCHMARK(BM_DecodeRequest);
// Benchmarks run in registration order, which puts each copy right after the codec pair it is
// compared with.
BENCHMARK(BM_PlainCopy)->Arg(0)->ArgName("request");
BENCHMARK(BM_EncodeHistoryEnvelope);
BENCHMARK(BM_DecodeHistoryEnvelope);
BENCHMARK(BM_PlainCopy)->Arg(1)->ArgName("history");

} // namespace

BENCHMARK_MAIN();
