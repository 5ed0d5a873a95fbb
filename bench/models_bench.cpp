// Reading and writing a 1,000-message history page through the IM records, beside a plain JSON
// parse and dump of the same text. The records should cost at most twice the plain round trip;
// the ratio is printed at the end.

#include "chatcore_kit/src/models/advanced_message.h"
#include "chatcore_kit/src/models/im_codes.h"
#include "chatcore_kit/src/models/message.h"

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace {

using chatcore::ContentType;
using chatcore::Message;

// Drops the empty keys, as the IM core's replies carry only the fields that hold a value.
kit::Value withoutNulls(const kit::Value &v) {
    // Only keys of objects are dropped. An object left without keys stays, so {"a":{"b":null}}
    // becomes {"a":{}}; empty strings, zeros and false stay as well.
    if (v.is_object()) {
        kit::Value out = kit::Value::object();
        for (const auto &[key, item] : v.items())
            if (!item.is_null()) out[key] = withoutNulls(item);
        return out;
    }
    // A null item of an array is kept, since removing it would shift the items behind it.
    if (v.is_array()) {
        kit::Value out = kit::Value::array();
        for (const auto &item : v)
            out.push_back(withoutNulls(item));
        return out;
    }
    return v;
}

Message base(int i, std::int64_t type) {
    Message m;
    // The offset keeps the number at seven digits for each message of the page, so the ids all
    // have the same length.
    m.clientMsgID = "c" + std::to_string(1000000 + i) + "f3a1e0b2d94e6f8a0b1c2d3e4f";
    m.serverMsgID = "s" + std::to_string(7000000 + i);
    // Messages are one second apart, and each is sent 37 ms after it was created.
    m.createTime = 1718000000000 + i * 1000;
    m.sendTime = *m.createTime + 37;
    // Two of three messages come from u1001; those whose number divides by three come from u1002.
    // The nickname below follows the same split.
    m.sendID = i % 3 ? "u1001" : "u1002";
    m.msgFrom = 100;
    m.contentType = type;
    m.senderPlatformID = 3;
    m.senderNickname = i % 3 ? "阿明" : "Lek";
    m.senderFaceUrl = "https://cdn.sarnme.example/face/u100" + std::to_string(1 + i % 3) + ".png";
    m.groupID = "g42";
    m.seq = 10000 + i;
    m.isRead = i % 2 == 0;
    m.status = 2;
    m.sessionType = chatcore::SessionType::group;
    // Designated initializers must follow the order in which the struct declares its fields, here
    // and in the builders below.
    m.attachedInfoElem = chatcore::AttachedInfoElem{
        .groupHasReadInfo = chatcore::GroupHasReadInfo{.hasReadCount = i % 7, .unreadCount = 3},
        .isPrivateChat = false};
    return m;
}

Message textMessage(int i) {
    Message m = base(i, ContentType::text);
    // Mixes Chinese, Thai, an emoji and ASCII, so both sides of the comparison have to handle
    // UTF-8 sequences of one to four bytes.
    m.textElem = chatcore::TextElem{.content = "第 " + std::to_string(i) +
                                               " 条消息: lunch at 12? สวัสดีครับ 👋 see you there"};
    return m;
}

chatcore::PictureInfo picture(int i, const char *kind, std::int64_t w, std::int64_t h) {
    return {.uuid = "p" + std::to_string(i) + kind,
            .type = "jpg",
            .size = w * h / 3,
            .width = w,
            .height = h,
            .url = "https://cdn.sarnme.example/p/" + std::to_string(i) + "_" + kind + ".jpg"};
}

Message message(int i) {
    // Ten of sixteen numbers get a kind of their own; 0 and 11 to 15 fall through to text. Of the
    // 1,000 messages on the page, 373 are text and 627 are something else.
    switch (i % 16) {
    case 1: {
        Message m = base(i, ContentType::picture);
        m.pictureElem = chatcore::PictureElem{.sourcePath = "/home/a/Pictures/river.jpg",
                                              .sourcePicture = picture(i, "src", 4032, 3024),
                                              .bigPicture = picture(i, "big", 1440, 1080),
                                              .snapshotPicture = picture(i, "snap", 320, 240)};
        return m;
    }
    case 2: {
        Message m = base(i, ContentType::voice);
        m.soundElem = chatcore::SoundElem{.uuid = "snd" + std::to_string(i),
                                          .soundPath = "/tmp/voice_1718000199000.m4a",
                                          .sourceUrl = "https://cdn.sarnme.example/s/v.m4a",
                                          .dataSize = 48213,
                                          .duration = 12};
        return m;
    }
    case 3: {
        Message m = base(i, ContentType::video);
        m.videoElem = chatcore::VideoElem{.videoPath = "/home/a/Videos/clip.mp4",
                                          .videoUUID = "v" + std::to_string(i),
                                          .videoUrl = "https://cdn.sarnme.example/v/clip.mp4",
                                          .videoType = "video/mp4",
                                          .videoSize = 9123456,
                                          .duration = 75,
                                          .snapshotPath = "/tmp/clip_snap.jpg",
                                          .snapshotUUID = "vs" + std::to_string(i),
                                          .snapshotSize = 20480,
                                          .snapshotUrl = "https://cdn.sarnme.example/v/s.jpg",
                                          .snapshotWidth = 640,
                                          .snapshotHeight = 360};
        return m;
    }
    case 4: {
        Message m = base(i, ContentType::file);
        m.fileElem = chatcore::FileElem{.filePath = "/home/a/Documents/report.pdf",
                                        .uuid = "f" + std::to_string(i),
                                        .sourceUrl = "https://cdn.sarnme.example/f/report.pdf",
                                        .fileName = "季度报告 Q2.pdf",
                                        .fileSize = 3145728};
        return m;
    }
    case 5: {
        Message m = base(i, ContentType::mergedHistory);
        // Holds two complete messages, so reading and writing the records has to recurse. They
        // carry the same ids as the next two entries of the page, but as text messages.
        m.mergeElem = chatcore::MergeElem{
            .title = "阿明 和 Lek 的聊天记录",
            .abstractList = std::vector<std::string>{"阿明: 你好", "Lek: 早"},
            .multiMessage = std::vector<Message>{textMessage(i + 1), textMessage(i + 2)}};
        return m;
    }
    case 6: {
        Message m = base(i, ContentType::location);
        m.locationElem = chatcore::LocationElem{
            .description = "Lumphini Park", .longitude = 100.541935, .latitude = 13.730622};
        return m;
    }
    case 7: {
        Message m = base(i, ContentType::custom);
        // The data is JSON inside a string. It is escaped in the page text, and parsing the page
        // gives back a string, not an object.
        m.customElem = chatcore::CustomElem{
            .data = R"({"type":"call","action":"end","duration":65})", .extension = ""};
        return m;
    }
    case 8: {
        Message m = base(i, ContentType::quote);
        // Quotes a whole message. The smallest number to get here is 8, so i - 1 is never
        // negative.
        m.quoteElem =
            chatcore::QuoteElem{.text = "好的，一会儿见", .quoteMessage = textMessage(i - 1)};
        return m;
    }
    case 9: {
        Message m = base(i, ContentType::membersInvited);
        // The two raw literals are joined into one JSON text, which the record carries as a plain
        // string.
        m.notificationElem = chatcore::NotificationElem{
            .detail = R"({"group":{"groupID":"g42"},"opUser":{"userID":"u1001"},)"
                      R"("invitedUserList":[{"userID":"u1003","nickname":"Lek"}]})",
            .defaultTips = "阿明 invited Lek"};
        return m;
    }
    case 10: {
        Message m = base(i, ContentType::revoke);
        // The defaultTips field is left unset here, unlike in the invitation above, so the page
        // has notifications with and without it.
        m.notificationElem = chatcore::NotificationElem{
            .detail = R"({"revokerID":"u1001","clientMsgID":"c1","revokeTime":1718001000000})"};
        return m;
    }
    default:
        return textMessage(i);
    }
}

std::string pageText() {
    chatcore::AdvancedMessage page;
    // The list is optional and has to be created before messages can be appended.
    page.messageList.emplace();
    for (int i = 0; i < 1000; ++i)
        page.messageList->push_back(message(i));
    page.isEnd = false;
    page.errCode = 0;
    // An empty string is a value, not a null, so this key survives withoutNulls().
    page.errMsg = "";
    // Equals the seq that base() gives to message 0, the lowest on the page.
    page.lastMinSeq = 10000;
    // Nulls are removed before the dump, so the parsers are fed a text that has only the filled
    // fields.
    return withoutNulls(page.toJson()).dump();
}

const std::string &page() {
    // Built on the first call and kept, so all the benchmarks read the same text.
    static const std::string text = pageText();
    return text;
}

void BM_PlainParseAndDump(benchmark::State &state) {
    for (auto _ : state) {
        const kit::Value v = kit::Value::parse(page());
        std::string out = v.dump();
        benchmark::DoNotOptimize(out);
    }
    // Counts the input text once per iteration; the dumped output is not added. The records round
    // trip counts the same way, so the two throughputs can be compared directly.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(page().size()));
}

void BM_RecordsDecodeAndEncode(benchmark::State &state) {
    for (auto _ : state) {
        // Includes the same parse as the plain benchmark, then builds the records, turns them back
        // into a value and dumps it. What exceeds the plain time is the cost of the two
        // conversions. Nulls are not filtered here, so those that toJson() writes are dumped as
        // well.
        const auto records = chatcore::AdvancedMessage::fromJson(kit::Value::parse(page()));
        std::string out = records.toJson().dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(page().size()));
}

void BM_RecordsDecode(benchmark::State &state) {
    for (auto _ : state) {
        // Parse and conversion to records together; the plain parse is not subtracted.
        auto records = chatcore::AdvancedMessage::fromJson(kit::Value::parse(page()));
        benchmark::DoNotOptimize(records);
    }
}

void BM_RecordsEncode(benchmark::State &state) {
    // Decoded before the loop, so only toJson() and the dump are timed.
    const auto records = chatcore::AdvancedMessage::fromJson(kit::Value::parse(page()));
    for (auto _ : state) {
        std::string out = records.toJson().dump();
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_PlainParseAndDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordsDecodeAndEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordsDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordsEncode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize() has taken its own options out of argv by now, so whatever is left is unknown
    // and ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Uses only the two round trips; the separate decode and encode figures show which half the
    // time goes to. The names must match the registered functions, and the exit code is 0 whatever
    // the ratio.
    if (const auto r = reporter.ratio("BM_RecordsDecodeAndEncode", "BM_PlainParseAndDump"))
        std::printf("page of %zu bytes: records / plain JSON = %.2f (goal: at most 2)\n",
                    page().size(), *r);
    return 0;
}
