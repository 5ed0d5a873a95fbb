/*
 * Checks that DataPacket and the messages it carries survive the trip to protobuf bytes and back.
 * metricsPacket builds one filled batch; the first test encodes it, decodes the bytes into a new
 * packet and compares single members, the whole message and the re-encoding. The other tests build
 * their own messages or start from hex text, so no state passes between them and their order does
 * not matter.
 */
#include "roomwire/src/proto/data_packet.pb.h"
#include "roomwire/src/proto/metrics.pb.h"
#include "roomwire/src/proto/models.pb.h"
#include "roomwire/src/proto/oneof_cases.h"
#include "tests/roomwire/proto/wire_bytes.h"

#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using wire::bytes;
using wire::hex;

namespace {

// The six sample values run from -0.5 to 0.75 in steps of 0.25, all exact in binary, so they can
// be compared for equality after the trip. Series 0 holds -0.5, -0.25 and 0, series 1 holds 0.25,
// 0.5 and 0.75. The test below recomputes values and times with the same formulas, so a change
// here has to be made there too.
roomproto::DataPacket metricsPacket() {
    roomproto::DataPacket packet;
    packet.set_kind(roomproto::DataPacket::LOSSY);
    packet.set_participant_identity("alice");
    auto *batch = packet.mutable_metrics();
    batch->set_timestamp_ms(1'700'000'000'123);
    batch->mutable_normalized_timestamp()->set_seconds(1'700'000'000);
    batch->mutable_normalized_timestamp()->set_nanos(123'000'000);
    batch->add_str_data("alice");
    batch->add_str_data("TR_video");
    for (int s = 0; s < 2; ++s) {
        auto *series = batch->add_time_series();
        series->set_label(static_cast<std::uint32_t>(10 + s));
        series->set_participant_identity(0);
        series->set_track_sid(1);
        for (int i = 0; i < 3; ++i) {
            auto *sample = series->add_samples();
            // No two samples share a time: series 0 lies 0, 1 and 2 ms past the base, series 1
            // lies 100, 101 and 102 ms past it, so swapped series would show.
            sample->set_timestamp_ms(1'700'000'000'000 + s * 100 + i);
            sample->mutable_normalized_timestamp()->set_seconds(1'700'000'000 + i);
            sample->set_value(0.25f * static_cast<float>(s * 3 + i) - 0.5f);
        }
    }
    auto *event = batch->add_events();
    event->set_label(3);
    event->set_start_timestamp_ms(1'700'000'000'000);
    event->set_end_timestamp_ms(1'700'000'000'500);
    event->mutable_normalized_end_timestamp()->set_nanos(999'999'999);
    event->set_metadata("{\"cause\":\"freeze\"}");
    return packet;
}

TEST(DataPacket, AMetricsBatchRoundTripsCompletely) {
    const auto sent = metricsPacket();
    const std::string encoded = sent.SerializeAsString();
    // kind is field 1, participant_identity 4 and metrics 8. The batch counts once however much it
    // holds, because nested fields are not listed.
    EXPECT_EQ(wire::fieldNumbers(encoded), (std::vector<int>{1, 4, 8}));

    roomproto::DataPacket received;
    ASSERT_TRUE(received.ParseFromString(encoded));
    EXPECT_EQ(toString(whichValue(received)), "DataPacket_Value.metrics");
    EXPECT_EQ(received.kind(), roomproto::DataPacket::LOSSY);
    const auto &batch = received.metrics();
    ASSERT_EQ(batch.time_series_size(), 2);
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(batch.time_series(s).samples_size(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "series " << s << " sample " << i);
            const auto &sample = batch.time_series(s).samples(i);
            EXPECT_EQ(sample.value(), 0.25f * static_cast<float>(s * 3 + i) - 0.5f);
            EXPECT_EQ(sample.timestamp_ms(), 1'700'000'000'000 + s * 100 + i);
            EXPECT_EQ(sample.normalized_timestamp().seconds(), 1'700'000'000 + i);
        }
    }
    EXPECT_EQ(batch.events(0).normalized_end_timestamp().nanos(), 999'999'999);
    EXPECT_TRUE(MessageDifferencer::Equals(received, sent));
    EXPECT_EQ(received.SerializeAsString(), encoded);
}

TEST(DataPacket, EmptyBytesDecodeToAReliablePacketWithoutMember) {
    roomproto::DataPacket packet;
    // Zero bytes parse because nothing in the message is required; kind then reads its default and
    // has_sequence reports that no sequence came in.
    ASSERT_TRUE(packet.ParseFromString(""));
    EXPECT_EQ(packet.kind(), roomproto::DataPacket::RELIABLE);
    EXPECT_EQ(whichValue(packet), roomproto::DataPacket_Value::notSet);
    EXPECT_FALSE(packet.has_sequence());
}

TEST(DataPacket, UnsignedSixtyFourBitFieldsKeepValuesAboveThirtyTwoBits) {
    struct Case {
        const Message *type;
        const char *field;
    };
    const Case fields[] = {
        {&roomproto::DataStream::Chunk::default_instance(), "chunk_index"},
        {&roomproto::DataStream::Header::default_instance(), "total_length"},
        {&roomproto::UserPacket::default_instance(), "start_time"},
        {&roomproto::UserPacket::default_instance(), "end_time"},
        {&roomproto::TranscriptionSegment::default_instance(), "start_time"},
        {&roomproto::TranscriptionSegment::default_instance(), "end_time"},
    };
    // Cut to 32 bits, these values would come back as 0, 5 and 4294967295, so a narrowing anywhere
    // on the way fails the comparison.
    const std::uint64_t values[] = {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 5,
                                    std::numeric_limits<std::uint64_t>::max()};
    for (const auto &f : fields) {
        for (auto v : values) {
            SCOPED_TRACE(testing::Message()
                         << f.type->GetTypeName() << "." << f.field << " = " << v);
            std::unique_ptr<Message> m(f.type->New());
            const auto *field = m->GetDescriptor()->FindFieldByName(f.field);
            ASSERT_NE(field, nullptr);
            // SetUInt64 aborts the program when the field is not a singular uint64, so the table
            // may list only such fields.
            m->GetReflection()->SetUInt64(m.get(), field, v);
            auto back = wire::decode(*f.type, m->SerializeAsString());
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->GetReflection()->GetUInt64(*back, field), v);
        }
    }

    // The same inside the envelope, as a stream chunk travels.
    roomproto::DataPacket packet;
    packet.mutable_stream_chunk()->set_stream_id("s");
    packet.mutable_stream_chunk()->set_chunk_index(std::uint64_t{5'000'000'000});
    roomproto::DataPacket back;
    ASSERT_TRUE(back.ParseFromString(packet.SerializeAsString()));
    EXPECT_EQ(back.stream_chunk().chunk_index(), std::uint64_t{5'000'000'000});
}

TEST(DataPacket, FloatsTravelAsFourBytesAndComeBackExactly) {
    roomproto::SpeakerInfo speaker;
    // 0a 01 73 is field 1 with the one-byte string "s". 15 is field 2 with wire type 5, four bytes
    // in little-endian order: 0x3f000000 is 0.5. 18 01 is field 3 with the varint 1, read as true.
    ASSERT_TRUE(speaker.ParseFromString(bytes("0a 01 73 15 00 00 00 3f 18 01")));
    EXPECT_EQ(speaker.sid(), "s");
    EXPECT_EQ(speaker.level(), 0.5f);
    EXPECT_TRUE(speaker.active());

    roomproto::MetricSample sample;
    sample.set_value(-1.25f);
    // 1d is field 3 with wire type 5, and 0xbfa00000 is -1.25; a double would need another wire
    // type and eight bytes.
    EXPECT_EQ(hex(sample.SerializeAsString()), "1d 00 00 a0 bf");
}

TEST(DataPacket, ParticipantInfoDecodesDataTracksItDoesNotRead) {
    roomproto::ParticipantInfo sent;
    sent.set_sid("PA_1");
    for (int i = 0; i < 2; ++i) {
        auto *track = sent.add_data_tracks();
        track->set_pub_handle(static_cast<std::uint32_t>(i + 1));
        track->set_sid("DT_" + std::to_string(i));
        track->set_encryption(roomproto::Encryption::GCM);
        track->mutable_frame_encoding()->set_custom("x-frames");
        track->mutable_schema()->set_name("pose");
        track->mutable_schema()->mutable_encoding()->set_well_known(
            roomproto::DataTrackSchemaEncoding::WELL_KNOWN_SCHEMA_ENCODING_JSON_SCHEMA);
    }
    const std::string encoded = sent.SerializeAsString();
    // data_tracks is field 19 and repeated, so each of the two tracks brings its own tag.
    EXPECT_EQ(wire::fieldNumbers(encoded), (std::vector<int>{1, 19, 19}));
    roomproto::ParticipantInfo received;
    ASSERT_TRUE(received.ParseFromString(encoded));
    EXPECT_TRUE(MessageDifferencer::Equals(received, sent));
    // A count of 0 shows that field 19 was decoded as a declared field; the equality above alone
    // would not tell, since unknown fields can compare equal too.
    EXPECT_EQ(received.GetReflection()->GetUnknownFields(received).field_count(), 0);
}

} // namespace
