// Track statistics: typed reads of report values, the report parsing, the bitrate between two
// samples, and the 2-second monitor of each track kind on the fake clock.

#include "tests/roomwire/track/track_fixture.h"

#include "kit/errors.h"

#include <cmath>

using namespace roomwire;
using webrtc::StatsReport;

namespace {

// The parsing tests call the free functions directly. The monitor tests replace `stats` on a fake
// sender or receiver between steps of the fake clock, each step of 2000 ms running one monitoring
// cycle.
class StatsTest : public TrackFixture {
protected:
    // Builds one outbound report. `bytes` is a raw value, not a number, so that tests can also
    // pass numeric text or a wrong type such as a list.
    static StatsReport outbound(std::optional<std::string> rid, kit::Value bytes, double ts) {
        StatsReport r{"out-" + rid.value_or("none"), "outbound-rtp", ts, kit::Value::object()};
        r.values["bytesSent"] = std::move(bytes);
        // Without a rid the key is left out altogether, not set to null.
        if (rid) r.values["rid"] = *rid;
        return r;
    }

    // Returns a camera whose monitor is running and hands its sender back through `s`, so a test
    // can change the reports between cycles. Publishing and recording come before the start, so
    // the first cycle has a sender to query and no event is missed.
    std::shared_ptr<LocalVideoTrack>
    startedCamera(std::shared_ptr<testing_support::FakeSender> &s) {
        auto cam = run(LocalVideoTrack::createCameraTrack(rtc));
        s = publish(*cam);
        record(*cam);
        // EXPECT is used because gtest's ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_TRUE(run(cam->start()));
        return cam;
    }
};

// Sets the line between a value that is absent and one that is wrong. Numbers and wholly numeric
// text are read; null, a missing key and other text give no value; a list, an object or a boolean
// throws FormatError.
TEST_F(StatsTest, TypedReads) {
    struct Case {
        const char *name;
        kit::Value value;
        std::optional<double> number;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"integer", 1200, 1200, false},
        {"real", 0.25, 0.25, false},
        {"text holding a number", "4096", 4096, false},
        {"text holding a real", "12.5", 12.5, false},
        {"text that is no number", "lots", std::nullopt, false},
        {"text with trailing junk", "12abc", std::nullopt, false},
        {"empty text", "", std::nullopt, false},
        {"null", nullptr, std::nullopt, false},
        {"list", kit::Value::array({1, 2}), std::nullopt, true},
        {"object", kit::Value::object(), std::nullopt, true},
        {"boolean", true, std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const kit::Value values = {{"bytesSent", c.value}};
        if (c.fails) {
            EXPECT_THROW(statsNumber(values, "bytesSent"), kit::FormatError);
        } else {
            EXPECT_EQ(statsNumber(values, "bytesSent"), c.number);
        }
    }
    // A key that is not there gives no value, the same result as null.
    EXPECT_EQ(statsNumber({{"other", 1}}, "bytesSent"), std::nullopt);
    EXPECT_EQ(statsText({{"rid", "h"}}, "rid"), "h");
    // Text is not converted: a number where a string belongs throws.
    EXPECT_THROW(statsText({{"rid", 3}}, "rid"), kit::FormatError);
    EXPECT_TRUE(statsFlag({{"remoteSource", true}}, "remoteSource"));
    // A flag is strict but never throws here: the text "true" and a missing key both read as
    // false.
    EXPECT_FALSE(statsFlag({{"remoteSource", "true"}}, "remoteSource"));
    EXPECT_FALSE(statsFlag(kit::Value::object(), "remoteSource"));
}

// The rate is the byte difference times 8 over the time difference, with timestamps in
// milliseconds. Pairs that give no usable rate must yield 0 instead of an infinite or NaN value.
TEST_F(StatsTest, BitrateBetweenSamples) {
    struct Case {
        const char *name;
        std::optional<double> prevBytes;
        double prevTs;
        std::optional<double> bytes;
        double ts;
        double bitrate;
    };
    // First row: 2000 - 1000 = 1000 bytes, or 8000 bits, over 2000 ms gives 4000 bits per second.
    // In the other rows a byte count is missing or time does not move forward, so the rate is 0.
    const std::vector<Case> cases = {
        {"1000 bytes in 2 s", 1000, 0, 2000, 2000, 4000},
        {"no previous bytes", std::nullopt, 0, 2000, 2000, 0},
        {"no current bytes", 1000, 0, std::nullopt, 2000, 0},
        {"equal timestamps, more bytes", 1000, 5000, 2000, 5000, 0},
        {"equal timestamps, same bytes", 1000, 5000, 1000, 5000, 0},
        {"time going backwards", 1000, 5000, 2000, 4000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SenderStats prev, cur;
        prev.bytesSent = c.prevBytes;
        prev.timestamp = c.prevTs;
        cur.bytesSent = c.bytes;
        cur.timestamp = c.ts;
        const double got = computeBitrateForSenderStats(cur, &prev);
        // Checked on its own because equal timestamps would mean dividing by zero: infinity when
        // bytes grew, NaN when they did not.
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_EQ(got, c.bitrate);
    }
    SenderStats only;
    only.bytesSent = 10;
    // The template argument is spelled out because a null pointer gives the compiler nothing to
    // deduce the type from. With no previous sample the rate is 0.
    EXPECT_EQ(computeBitrateForSenderStats<SenderStats>(only, nullptr), 0);
    // The function that works on plain numbers is stricter: with both timestamps at 5 it throws
    // instead of returning 0, and the layer test below relies on such a pair being reported.
    EXPECT_THROW(bitrateBetween(2, 5, 1, 5), kit::StateError);
}

// Parses flat report lists in which related reports point to each other by id. Video gives one
// record per outbound report, while the audio and receiver parsers give a single optional record.
TEST_F(StatsTest, ReportParsing) {
    // Some numbers are given as text, such as "1500" and "0.2", to show that parsing goes through
    // the tolerant reads. `o1` names `ri1` in its `remoteId`; `o2` names nothing and has neither a
    // rid nor bytes.
    const std::vector<StatsReport> reports = {
        {"c1",
         "codec",
         1,
         {{"mimeType", "video/VP8"}, {"payloadType", 96}, {"clockRate", "90000"}}},
        {"o1",
         "outbound-rtp",
         10,
         {{"bytesSent", "1500"},
          {"rid", "h"},
          {"frameWidth", 640},
          {"remoteId", "ri1"},
          {"qualityLimitationReason", "cpu"}}},
        {"ri1", "remote-inbound-rtp", 10, {{"jitter", 0.01}, {"roundTripTime", "0.2"}}},
        {"o2", "outbound-rtp", 11, {{"packetsSent", 7}}},
        {"c2", "codec", 1, {{"mimeType", "video/H264"}}},
    };
    const auto video = parseVideoSenderStats(reports);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].rid, "h");
    EXPECT_EQ(video[0].bytesSent, 1500);
    EXPECT_EQ(video[0].timestamp, 10);
    EXPECT_EQ(video[0].fields["frameWidth"], 640.0);
    // This value is not in `o1`. It comes from `ri1`, joined through `remoteId`, and was converted
    // from text.
    EXPECT_EQ(video[0].fields["roundTripTime"], 0.2);
    EXPECT_EQ(video[0].fields["qualityLimitationReason"], "cpu");
    EXPECT_EQ(video[0].mimeType, "video/VP8") << "the first codec report";
    EXPECT_EQ(video[0].clockRate, 90000);
    // The second record is `o2`. What its report lacks stays empty instead of turning into "" or
    // 0, which matters because a missing byte count and a count of 0 lead to different rates.
    EXPECT_FALSE(video[1].rid);
    EXPECT_FALSE(video[1].bytesSent);

    // The source report comes first and two outbound reports follow, so the single audio record
    // has to be merged from all three.
    const std::vector<StatsReport> audio = {
        {"m1",
         "media-source",
         3,
         {{"audioLevel", 0.5}, {"trackIdentifier", "a1"}, {"remoteSource", 1}}},
        {"o1", "outbound-rtp", 4, {{"bytesSent", 100}}},
        {"o2", "outbound-rtp", 5, {{"bytesSent", 300}}},
    };
    const auto a = parseAudioSenderStats(audio);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->timestamp, 3) << "the first outbound or source report makes the record";
    EXPECT_EQ(a->bytesSent, 300) << "a later outbound report overwrites";
    ASSERT_TRUE(a->source);
    EXPECT_EQ(a->source->trackIdentifier, "a1");
    // `remoteSource` was given as the number 1, and a flag accepts only a real boolean.
    EXPECT_FALSE(a->source->remoteSource);
    // A codec report alone does not start a record, so the result is empty.
    EXPECT_FALSE(parseAudioSenderStats({{"c", "codec", 1, {}}}));

    // The VP9 codec report is placed first on purpose: taking the first codec, as the video sender
    // parser does, would give the wrong type. `i1` names `c8`, so VP8 is expected.
    const std::vector<StatsReport> inbound = {
        {"c9", "codec", 1, {{"mimeType", "video/VP9"}}},
        {"c8", "codec", 1, {{"mimeType", "video/VP8"}}},
        {"i1", "inbound-rtp", 20, {{"bytesReceived", 5000}, {"codecId", "c8"}}},
        {"i2", "inbound-rtp", 21, {{"bytesReceived", 9}}},
    };
    const auto v = parseVideoReceiverStats(inbound);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->bytesReceived, 5000) << "the first inbound report only";
    EXPECT_EQ(v->mimeType, "video/VP8") << "the codec report the inbound one names";
    EXPECT_FALSE(parseVideoReceiverStats({}));
    // Here the "track" report starts the record, which explains timestamp 2, and the inbound
    // report that follows only adds its bytes.
    const auto ra = parseAudioReceiverStats({{"t", "track", 2, {{"totalAudioEnergy", 1}}},
                                             {"i", "inbound-rtp", 3, {{"bytesReceived", 7}}}});
    ASSERT_TRUE(ra);
    EXPECT_EQ(ra->timestamp, 2);
    EXPECT_EQ(ra->bytesReceived, 7);

    // A wrong type inside a report is not skipped: the FormatError leaves the parser, and the
    // monitor test further down shows what that does to a running track.
    const std::vector<StatsReport> wrong = {{"o", "outbound-rtp", 1, {{"bytesSent", {1, 2}}}}};
    EXPECT_THROW(parseVideoSenderStats(wrong), kit::FormatError);
    EXPECT_THROW(parseVideoSenderStats({{"o", "outbound-rtp", 1, {{"rid", 1}}}}), kit::FormatError);
}

// A rate needs two samples, so the first cycle stores its records and emits nothing. The second
// compares each layer with the stored record of the same rid.
TEST_F(StatsTest, VideoSenderLayersFromTheSecondCycle) {
    std::shared_ptr<testing_support::FakeSender> sender;
    auto cam = startedCamera(sender);
    sender->stats = {outbound("q", 1000, 1000), outbound("h", 2000, 1000),
                     outbound("f", 3000, 1000)};
    clock.advance(2000);
    EXPECT_EQ(rtc->script->callsOf("senderStats").size(), 1u);
    EXPECT_TRUE(textsOf("VideoSenderStatsEvent").empty()) << "the first cycle only records";

    // Over the 2000 ms between reports, q gains 1000 bytes (4000 bit/s), h gains 2000 (8000) and f
    // gains 4000 (16000), 28000 in total. The count for f is text this time and has to be read all
    // the same.
    sender->stats = {outbound("q", 2000, 3000), outbound("h", 4000, 3000),
                     outbound("f", "7000", 3000)};
    clock.advance(2000);
    EXPECT_EQ(textsOf("VideoSenderStatsEvent"),
              std::vector<std::string>{"VideoSenderStatsEvent(bitrateForLayers: {f: 16000, h: "
                                       "8000, q: 4000}, currentBitrate: 28000)"});
    EXPECT_EQ(cam->bitrateForLayers(),
              (std::map<std::string, int>{{"q", 4000}, {"h", 8000}, {"f", 16000}}));
    // Two cycles took exactly 4000 ms of fake time; answering the queries added none.
    EXPECT_EQ(clock.monotonic(), 4000);
}

// Without simulcast there is a single report with no rid, filed under "f". It gains 500 bytes in
// 1000 ms of report time, giving 4000. The 2000 ms that passed on the clock are not what the rate
// is divided by.
TEST_F(StatsTest, ReportWithoutRidIsLayerF) {
    std::shared_ptr<testing_support::FakeSender> sender;
    auto cam = startedCamera(sender);
    sender->stats = {outbound(std::nullopt, 0, 0)};
    clock.advance(2000);
    sender->stats = {outbound(std::nullopt, 500, 1000)};
    clock.advance(2000);
    EXPECT_EQ(cam->bitrateForLayers(), (std::map<std::string, int>{{"f", 4000}}));
}

// The second cycle gives both layers 1000 * 8 / 1 s = 8000. In the third, q moves on by another
// 1000 bytes in 1 s, while f has more bytes but the same timestamp, so no rate can be computed for
// it.
TEST_F(StatsTest, EqualTimestampsSkipTheLayerWithAWarning) {
    std::shared_ptr<testing_support::FakeSender> sender;
    auto cam = startedCamera(sender);
    sender->stats = {outbound("q", 0, 0), outbound("f", 0, 0)};
    clock.advance(2000);
    sender->stats = {outbound("q", 1000, 1000), outbound("f", 1000, 1000)};
    clock.advance(2000);
    sender->stats = {outbound("q", 2000, 2000), outbound("f", 5000, 1000)};
    clock.advance(2000);
    EXPECT_EQ(textsOf("VideoSenderStatsEvent").back(),
              "VideoSenderStatsEvent(bitrateForLayers: {f: 8000, q: 8000}, currentBitrate: 8000)")
        << "f keeps its old value and is left out of the total";
    const auto warnings = log.messages(Level::WARNING);
    // One bad layer gives one warning and the cycle goes on with the others; the monitor keeps
    // running, unlike with a wrongly typed value.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Failed to compute bitrate for layer: ", 0), 0u) << warnings[0];
    EXPECT_TRUE(cam->isMonitoring());
}

// A list where the byte count belongs throws during parsing, and that ends the monitor after its
// first query.
TEST_F(StatsTest, WronglyTypedValueEndsTheMonitor) {
    std::shared_ptr<testing_support::FakeSender> sender;
    auto cam = startedCamera(sender);
    sender->stats = {outbound("q", kit::Value::array({1}), 0)};
    clock.advance(2000);
    EXPECT_FALSE(cam->isMonitoring());
    const auto warnings = log.messages(Level::WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Failed to get sender stats: ", 0), 0u) << warnings[0];
    // Ten more seconds would be five more cycles; the query count staying at 1 shows that no timer
    // was set again.
    clock.advance(10000);
    EXPECT_EQ(rtc->script->callsOf("senderStats").size(), 1u);
}

// The second sample repeats timestamp 1000 and so reports 0.0. It still becomes the new reference:
// the third gives (1400 - 900) * 8 / 2 s = 2000.0, where measuring from the first sample would
// give 5200. Three cycles make two events because the first only records.
TEST_F(StatsTest, AudioSenderWithEqualTimestampsReportsNoInfiniteBitrate) {
    auto mic = run(LocalAudioTrack::create(rtc));
    auto sender = publish(*mic);
    record(*mic);
    ASSERT_TRUE(run(mic->start()));
    sender->stats = {{"o", "outbound-rtp", 1000, {{"bytesSent", 100}}}};
    clock.advance(2000);
    sender->stats = {{"o", "outbound-rtp", 1000, {{"bytesSent", 900}}}};
    clock.advance(2000);
    sender->stats = {{"o", "outbound-rtp", 3000, {{"bytesSent", 1400}}}};
    clock.advance(2000);
    EXPECT_EQ(textsOf("AudioSenderStatsEvent"),
              (std::vector<std::string>{"AudioSenderStatsEvent(currentBitrate: 0.0)",
                                        "AudioSenderStatsEvent(currentBitrate: 2000.0)"}));
}

// A remote track queries its receiver instead of a transceiver's sender, so it is built by hand
// around a fake receiver and needs no `publish`.
TEST_F(StatsTest, RemoteTracksReadTheirReceiver) {
    auto track =
        std::make_shared<testing_support::FakeTrack>(rtc->script, "ra", webrtc::MediaKind::audio);
    auto receiver = std::make_shared<testing_support::FakeReceiver>(rtc->script, "recv", track);
    auto remote = std::make_shared<RemoteAudioTrack>(
        TrackSource::microphone,
        std::make_shared<testing_support::FakeStream>(rtc->script, "s",
                                                      std::vector<webrtc::TrackPtr>{track}),
        track, receiver);
    record(*remote);
    ASSERT_TRUE(run(remote->start()));
    receiver->stats = {{"i", "inbound-rtp", 0, {{"bytesReceived", 0}}}};
    clock.advance(2000);
    // 2500 bytes, given as text, over 2000 ms is 10000.0 bits per second.
    receiver->stats = {{"i", "inbound-rtp", 2000, {{"bytesReceived", "2500"}}}};
    clock.advance(2000);
    EXPECT_EQ(textsOf("AudioReceiverStatsEvent"),
              std::vector<std::string>{"AudioReceiverStatsEvent(currentBitrate: 10000.0)"});

    // This time the query itself fails, not the parsing. The monitor ends here too, with a single
    // warning and without the exception reaching the clock.
    rtc->script->failNext("receiverStats", kit::StateError("engine gone"));
    clock.advance(2000);
    EXPECT_FALSE(remote->isMonitoring());
    ASSERT_EQ(log.messages(Level::WARNING).size(), 1u);
    EXPECT_EQ(log.messages(Level::WARNING)[0].rfind("Failed to monitor stats: ", 0), 0u);
}

// Stopping has to deal with two things: the timer for the next cycle, and a query already sent
// whose answer arrives after the stop.
TEST_F(StatsTest, StoppingCancelsTheTimerAndACycleInFlightEndsQuietly) {
    std::shared_ptr<testing_support::FakeSender> sender;
    auto cam = startedCamera(sender);
    sender->stats = {outbound("f", 0, 0)};
    clock.advance(2000);
    sender->stats = {outbound("f", 1000, 2000)};
    // The answer to the next query takes 500 ms, longer than the clock step that sends it, so the
    // track can be muted while the query is open.
    rtc->script->delay("senderStats", 500);
    clock.advance(2000); // the second query is in flight
    ASSERT_EQ(rtc->script->callsOf("senderStats").size(), 2u);
    // Muting stops the track and with it the monitor, before the second sample has arrived.
    ASSERT_TRUE(run(cam->mute()));
    EXPECT_FALSE(cam->isMonitoring());
    EXPECT_EQ(clock.pendingTimers(), 1u) << "only the query's own delay is left";
    // The late answer arrives within this step. It would have completed a pair of samples, yet no
    // event is emitted and no further query is sent.
    clock.advance(10000);
    EXPECT_EQ(rtc->script->callsOf("senderStats").size(), 2u);
    EXPECT_TRUE(textsOf("VideoSenderStatsEvent").empty());
}

} // namespace
