/*
 * Holds the protocol's messages to exact bytes, written as hex text, in both directions. Most
 * tests are tables: a row names a prototype or a builder, the bytes and the expected result, and
 * one loop runs wire::decode, reflection and re-encoding over the rows. They go from plain
 * encodings over enumerations, undeclared fields, presence and maps to bytes that must be refused.
 * A wrong row fails under its own trace text, while an ASSERT ends the test it stands in and
 * leaves the later rows unrun.
 */
#include "roomwire/src/proto/data_packet.pb.h"
#include "roomwire/src/proto/metrics.pb.h"
#include "roomwire/src/proto/models.pb.h"
#include "roomwire/src/proto/signal_envelopes.pb.h"
#include "roomwire/src/proto/signal_messages.pb.h"
#include "tests/roomwire/proto/wire_bytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using wire::build;
using wire::bytes;
using wire::fieldNumbers;
using wire::hex;

namespace {

// ---------------------------------------------------------------------------------------------
// Golden encodings: each message encodes to exactly these bytes and decodes back to an equal one.

struct GoldenCase {
    const char *what;
    // Called once per row to build a fresh message, so the table holds a recipe and not a message.
    wire::Builder make;
    const char *bytes;
};

// A negative int32 is widened to 64 bits before it is written as a varint, so -1 takes ten bytes,
// nine ff and a final 01. Rows with such a field would change to a much shorter form if the field
// became sint32, which no longer matches what peers send.
TEST(WireFormat, EncodesGoldenBytesAndDecodesThemBack) {
    const GoldenCase cases[] = {
        {"request ping 1", build<roomproto::SignalRequest>([](auto &r) { r.set_ping(1); }),
         "70 01"},
        {"the client's leave", build<roomproto::SignalRequest>([](auto &r) {
             // 42 04 is field 8 with four bytes: 10 01 is the reason and 18 00 the action.
             // DISCONNECT has the number 0 but is written because it was set; the next row leaves
             // it unset and ends after 10 01.
             r.mutable_leave()->set_reason(roomproto::CLIENT_INITIATED);
             r.mutable_leave()->set_action(roomproto::LeaveRequest::DISCONNECT);
         }),
         "42 04 10 01 18 00"},
        {"leave without the default action", build<roomproto::SignalRequest>([](auto &r) {
             r.mutable_leave()->set_reason(roomproto::CLIENT_INITIATED);
         }),
         "42 02 10 01"},
        {"empty leave still counts as set",
         build<roomproto::SignalRequest>([](auto &r) { r.mutable_leave(); }), "42 00"},
        {"subscription permission for everyone",
         build<roomproto::SubscriptionPermission>([](auto &p) { p.set_all_participants(true); }),
         "08 01"},
        {"subscription permission inside its envelope",
         build<roomproto::SignalRequest>(
             [](auto &r) { r.mutable_subscription_permission()->set_all_participants(true); }),
         "5a 02 08 01"},
        {"publish sources packed", build<roomproto::ParticipantPermission>([](auto &p) {
             // 4a 02 is field 9 with two bytes, and 01 02 are CAMERA and MICROPHONE in the order
             // they were added, under one shared tag.
             p.add_can_publish_sources(roomproto::CAMERA);
             p.add_can_publish_sources(roomproto::MICROPHONE);
         }),
         "4a 02 01 02"},
        {"signed spatial layer -1",
         build<roomproto::VideoLayer>([](auto &l) { l.set_spatial_layer(-1); }),
         "30 ff ff ff ff ff ff ff ff ff 01"},
        {"signed server protocol -1",
         build<roomproto::ServerInfo>([](auto &s) { s.set_protocol(-1); }),
         "18 ff ff ff ff ff ff ff ff ff 01"},
        {"signed client protocol -1",
         build<roomproto::ClientInfo>([](auto &c) { c.set_protocol(-1); }),
         "18 ff ff ff ff ff ff ff ff ff 01"},
        {"client info with os only",
         build<roomproto::ClientInfo>([](auto &c) { c.set_os("linux"); }), "22 05 6c 69 6e 75 78"},
        {"speaker level is a 32-bit float",
         build<roomproto::SpeakerInfo>([](auto &s) { s.set_level(0.5f); }), "15 00 00 00 3f"},
        {"metric sample value is a 32-bit float",
         build<roomproto::MetricSample>([](auto &s) { s.set_value(0.5f); }), "1d 00 00 00 3f"},
        {"oneof member at its default value", build<roomproto::DataTrackFrameEncoding>([](auto &e) {
             e.set_well_known(
                 roomproto::DataTrackFrameEncoding::WELL_KNOWN_FRAME_ENCODING_UNSPECIFIED);
         }),
         "08 00"},
        {"participant update without participants",
         build<roomproto::ParticipantUpdate>([](auto &) {}), ""},
        {"fields in ascending number order around the oneof",
         build<roomproto::DataPacket>([](auto &p) {
             // The setters run in the order 16, 11, 4, 1, yet the bytes come out as 1, 4, 11, 16:
             // 08 00, 22 01 61, 5a 03 0a 01 72 and 80 01 05. The tag of field 16 takes two bytes,
             // since 16 * 8 is 128 and no longer fits in seven bits.
             p.set_sequence(5);
             p.mutable_rpc_ack()->set_request_id("r");
             p.set_participant_identity("a");
             p.set_kind(roomproto::DataPacket::RELIABLE);
         }),
         "08 00 22 01 61 5a 03 0a 01 72 80 01 05"},
        {"chunk index of 2^32", build<roomproto::DataStream::Chunk>([](auto &c) {
             // A varint carries seven bits per byte, lowest first. The four bytes 80 supply 28
             // zero bits, and the last byte 10 adds 16 * 2^28, which is 2^32.
             c.set_chunk_index(std::uint64_t{1} << 32);
         }),
         "10 80 80 80 80 10"},
        {"last message seq present at 0",
         build<roomproto::ReconnectResponse>([](auto &r) { r.set_last_message_seq(0); }), "20 00"},
        {"data channel without target", build<roomproto::DataChannelInfo>([](auto &d) {
             // target stays unset and leaves no bytes, although reading it would give its default.
             d.set_label("_lossy");
             d.set_id(1);
         }),
         "0a 06 5f 6c 6f 73 73 79 10 01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto message = c.make();
        const std::string encoded = message->SerializeAsString();
        EXPECT_EQ(hex(encoded), c.bytes);
        // Decodes the bytes of the table, not the ones just produced, so an error made alike in
        // writing and reading cannot cancel out. message serves only as the prototype; its
        // contents do not pass into the new instance.
        auto decoded = wire::decode(*message, bytes(c.bytes));
        ASSERT_NE(decoded, nullptr);
        // Equality also covers presence: a leave with its action set to DISCONNECT differs from
        // one without an action, though both read the same.
        EXPECT_TRUE(MessageDifferencer::Equals(*decoded, *message));
    }
}

// ---------------------------------------------------------------------------------------------
// Absent fields and closed enumerations.

struct EnumFieldCase {
    const Message *type;
    const char *field;
    const char *bytes; // the received encoding
    const char *reads; // the value the field reads
    // This is a field number, not the enumeration number: for "70 05" it is 14, the field that
    // carried the unlisted 5. -1 can mark none because field numbers start at 1.
    int unknownNumber; // the number kept among the unknown fields; -1 for none
};

TEST(WireFormat, EnumerationFieldsReadTheirDefaultOrKeepUnlistedNumbersAsUnknown) {
    // A tag splits into field number and wire type: 10 is field 2 as a varint, 70 is field 14. So
    // "10 02" gives TrackInfo.type the listed number 2 and reads DATA, while "10 07" finds 7
    // unlisted, leaves type at AUDIO and keeps field 2 as unknown. In the last row 0a 01 73 is an
    // ordinary string field before the unlisted number and must not disturb it.
    const EnumFieldCase cases[] = {
        // Absent: the value numbered 0.
        {&roomproto::TrackInfo::default_instance(), "type", "", "AUDIO", -1},
        {&roomproto::VideoLayer::default_instance(), "quality", "", "LOW", -1},
        {&roomproto::ParticipantInfo::default_instance(), "kind", "", "STANDARD", -1},
        {&roomproto::DataPacket::default_instance(), "kind", "", "RELIABLE", -1},
        {&roomproto::StreamStateInfo::default_instance(), "state", "", "ACTIVE", -1},
        {&roomproto::ConnectionQualityInfo::default_instance(), "quality", "", "POOR", -1},
        {&roomproto::RequestResponse::default_instance(), "reason", "", "OK", -1},
        {&roomproto::TrickleRequest::default_instance(), "target", "", "PUBLISHER", -1},
        {&roomproto::DataChannelInfo::default_instance(), "target", "", "PUBLISHER", -1},
        {&roomproto::ClientConfiguration::default_instance(), "resume_connection", "", "UNSET", -1},
        {&roomproto::ClientConfiguration::default_instance(), "force_relay", "", "UNSET", -1},
        // Listed numbers.
        {&roomproto::TrackInfo::default_instance(), "type", "10 02", "DATA", -1},
        {&roomproto::ParticipantInfo::default_instance(), "kind", "70 07", "CONNECTOR", -1},
        {&roomproto::ServerInfo::default_instance(), "edition", "08 01", "Cloud", -1},
        // Unlisted numbers: the field keeps 0, the number survives as an unknown field.
        {&roomproto::TrackInfo::default_instance(), "type", "10 07", "AUDIO", 2},
        {&roomproto::ParticipantInfo::default_instance(), "kind", "70 05", "STANDARD", 14},
        {&roomproto::StreamStateInfo::default_instance(), "state", "18 07", "ACTIVE", 3},
        {&roomproto::LeaveRequest::default_instance(), "action", "18 03", "DISCONNECT", 3},
        {&roomproto::DataPacket::default_instance(), "kind", "08 02", "RELIABLE", 1},
        {&roomproto::TrackInfo::default_instance(), "type", "0a 01 73 10 07", "AUDIO", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type->GetTypeName() + "." + c.field + " from [" + c.bytes + "]");
        auto m = wire::decode(*c.type, bytes(c.bytes));
        ASSERT_NE(m, nullptr) << "an enumeration number never fails the decoding";
        const auto *field = m->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        const auto *refl = m->GetReflection();
        EXPECT_EQ(refl->GetEnum(*m, field)->name(), c.reads);
        const auto &unknown = refl->GetUnknownFields(*m);
        if (c.unknownNumber < 0) {
            EXPECT_EQ(unknown.field_count(), 0);
        } else {
            // An unlisted number leaves the field unset, so HasField is the way to tell it from a
            // received 0.
            EXPECT_FALSE(refl->HasField(*m, field));
            ASSERT_EQ(unknown.field_count(), 1);
            EXPECT_EQ(unknown.field(0).number(), c.unknownNumber);
        }
        // Unknown fields are written after the declared ones. The bytes match because the unlisted
        // field stands last in its row; a row with a declared field after it would come back
        // reordered.
        EXPECT_EQ(hex(m->SerializeAsString()), c.bytes) << "written back unchanged";
    }
}

TEST(WireFormat, KeepsUndeclaredFieldsOfEveryWireTypeAndWritesThemBack) {
    struct Case {
        const Message *type;
        const char *what;
        const char *bytes;
    };
    // Between them the rows use each wire type. 48 2a is field 9 as a varint. 1a 01 78 is field 3
    // with a length and "x". c1 02 is field 40 with eight fixed bytes and cd 02 is field 41 with
    // four. 93 03 opens a group in field 50 and 94 03 closes it, with 08 01 inside. In the last
    // row f8 01 09 is field 31 inside the message in field 1, so the inner message has to keep it.
    // Where declared and undeclared fields mix, the declared one comes first, as it does on
    // writing.
    const Case cases[] = {
        {&roomproto::SignalResponse::default_instance(), "undeclared 7", "3a 02 08 01"},
        {&roomproto::SignalResponse::default_instance(), "32, above the last member", "80 02 01"},
        {&roomproto::SignalRequest::default_instance(), "undeclared 9", "48 2a"},
        {&roomproto::SimulcastCodec::default_instance(), "undeclared 3 after codec",
         "0a 03 76 70 38 1a 01 78"},
        {&roomproto::UpdateTrackSettings::default_instance(), "undeclared 2", "0a 01 74 10 01"},
        {&roomproto::ParticipantInfo::default_instance(), "unused 7 and 8", "38 01 42 01 78"},
        {&roomproto::TrackInfo::default_instance(), "fixed64 and fixed32",
         "c1 02 01 02 03 04 05 06 07 08 cd 02 01 02 03 04"},
        {&roomproto::TrackInfo::default_instance(), "a group", "93 03 08 01 94 03"},
        {&roomproto::JoinResponse::default_instance(), "inside an embedded message",
         "0a 03 f8 01 09"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type->GetTypeName() + ": " + c.what);
        auto m = wire::decode(*c.type, bytes(c.bytes));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(hex(m->SerializeAsString()), c.bytes);
    }

    roomproto::SimulcastCodec codec;
    ASSERT_TRUE(codec.ParseFromString(bytes("0a 03 76 70 38 1a 01 78")));
    // The undeclared field 3 must not disturb the declared one read before it.
    EXPECT_EQ(codec.codec(), "vp8");
    EXPECT_EQ(codec.GetReflection()->GetUnknownFields(codec).field(0).number(), 3);
}

// ---------------------------------------------------------------------------------------------
// Repeated enumerations: written packed, read packed or one varint per element.

TEST(WireFormat, RepeatedEnumerationsDecodeFromPackedAndUnpackedForms) {
    struct Case {
        const Message *type;
        const char *field;
        const char *bytes;
        std::vector<int> numbers;
        const char *written;
    };
    // 4a is field 9 with a length, the packed form; 48 is the same field as a single varint. "4a
    // 01 01 48 02" mixes both, and the elements join in wire order to 1, 2. One element is packed
    // as well: a8 01 02 becomes aa 01 01 02. "8a 01 00" is a packed run of length 0, which adds no
    // element and therefore writes nothing. In "4a 03 01 09 02" the 9 leaves the run and returns
    // as 48 09 behind it, so its place between 1 and 2 is lost.
    const Case cases[] = {
        {&roomproto::ParticipantPermission::default_instance(),
         "can_publish_sources",
         "4a 02 01 02",
         {1, 2},
         "4a 02 01 02"},
        {&roomproto::ParticipantPermission::default_instance(),
         "can_publish_sources",
         "48 01 48 02",
         {1, 2},
         "4a 02 01 02"},
        {&roomproto::ParticipantPermission::default_instance(),
         "can_publish_sources",
         "4a 01 01 48 02",
         {1, 2},
         "4a 02 01 02"},
        {&roomproto::ParticipantInfo::default_instance(),
         "kind_details",
         "92 01 02 00 05",
         {0, 5},
         "92 01 02 00 05"},
        {&roomproto::ParticipantInfo::default_instance(),
         "kind_details",
         "90 01 00 90 01 05",
         {0, 5},
         "92 01 02 00 05"},
        {&roomproto::TrackInfo::default_instance(),
         "audio_features",
         "9a 01 02 01 03",
         {1, 3},
         "9a 01 02 01 03"},
        {&roomproto::TrackInfo::default_instance(),
         "audio_features",
         "98 01 01 98 01 03",
         {1, 3},
         "9a 01 02 01 03"},
        {&roomproto::TrackInfo::default_instance(),
         "packet_trailer_features",
         "a8 01 02",
         {2},
         "aa 01 01 02"},
        {&roomproto::ClientInfo::default_instance(),
         "capabilities",
         "68 01 68 02",
         {1, 2},
         "6a 02 01 02"},
        {&roomproto::UpdateLocalAudioTrack::default_instance(),
         "features",
         "10 04 10 05",
         {4, 5},
         "12 02 04 05"},
        {&roomproto::AddTrackRequest::default_instance(), "audio_features", "8a 01 00", {}, ""},
        // An unlisted number inside a packed run is dropped from the list and kept unknown.
        {&roomproto::ParticipantPermission::default_instance(),
         "can_publish_sources",
         "4a 03 01 09 02",
         {1, 2},
         "4a 02 01 02 48 09"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type->GetTypeName() + "." + c.field + " from [" + c.bytes + "]");
        auto m = wire::decode(*c.type, bytes(c.bytes));
        ASSERT_NE(m, nullptr);
        const auto *field = m->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        std::vector<int> numbers;
        // A repeated field has no presence of its own, so its size is read instead; 0 covers both
        // an absent field and an empty run.
        for (int i = 0; i < m->GetReflection()->FieldSize(*m, field); ++i)
            numbers.push_back(m->GetReflection()->GetRepeatedEnumValue(*m, field, i));
        EXPECT_EQ(numbers, c.numbers);
        // Compared with written and not with bytes, because unpacked input comes back packed.
        EXPECT_EQ(hex(m->SerializeAsString()), c.written);
    }
}

// ---------------------------------------------------------------------------------------------
// Presence.

TEST(WireFormat, ReconnectResponseTellsAnAbsentLastMessageSeqFromZero) {
    struct Case {
        const char *bytes;
        bool present;
        std::uint32_t value;
    };
    // 20 is field 4 as a varint. The first two rows both read 0, so the value cannot tell them
    // apart; has_last_message_seq can, and the second row still writes its 20 00.
    const Case cases[] = {{"", false, 0}, {"20 00", true, 0}, {"20 07", true, 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        roomproto::ReconnectResponse r;
        ASSERT_TRUE(r.ParseFromString(bytes(c.bytes)));
        EXPECT_EQ(r.has_last_message_seq(), c.present);
        EXPECT_EQ(r.last_message_seq(), c.value);
        EXPECT_EQ(hex(r.SerializeAsString()), c.bytes) << "presence survives re-encoding";
    }
}

TEST(WireFormat, AbsentMessageFieldsReadEmptyAndTestAbsent) {
    roomproto::JoinResponse join;
    ASSERT_TRUE(join.ParseFromString(""));
    EXPECT_FALSE(join.has_client_configuration());
    // Reading an absent message yields a shared default instance and does not create the field, so
    // the enumerations inside read as UNSET without a null check.
    EXPECT_EQ(join.client_configuration().resume_connection(), roomproto::UNSET);
    EXPECT_EQ(join.client_configuration().force_relay(), roomproto::UNSET);
    EXPECT_EQ(join.ping_timeout(), 0);

    roomproto::LeaveRequest leave;
    ASSERT_TRUE(leave.ParseFromString(bytes("08 01")));
    EXPECT_FALSE(leave.has_regions());
    // ParseFromString clears the message first, so leave can be used again. 22 00 is field 4 with
    // length 0: the submessage is present but holds no region.
    ASSERT_TRUE(leave.ParseFromString(bytes("08 01 22 00")));
    EXPECT_TRUE(leave.has_regions()) << "an empty region list is still present";
    EXPECT_EQ(leave.regions().regions_size(), 0);
}

// ---------------------------------------------------------------------------------------------
// Maps.

TEST(WireFormat, MapsWriteOneEntryPerPairAndALaterKeyReplacesAnEarlierOne) {
    roomproto::ParticipantInfo p;
    (*p.mutable_attributes())["role"] = "host";
    (*p.mutable_attributes())["lang"] = "nl";
    const std::string encoded = p.SerializeAsString();
    // The order in which map entries are written is not fixed, so the test compares field numbers
    // and looks values up by key instead of expecting exact bytes.
    EXPECT_EQ(fieldNumbers(encoded), (std::vector<int>{15, 15}));
    roomproto::ParticipantInfo back;
    ASSERT_TRUE(back.ParseFromString(encoded));
    EXPECT_EQ(back.attributes().size(), 2u);
    EXPECT_EQ(back.attributes().at("role"), "host");
    EXPECT_EQ(back.attributes().at("lang"), "nl");

    roomproto::ParticipantInfo repeated;
    // Each entry is field 15 with six bytes: 0a 01 6b is the key "k" in field 1, 12 01 followed by
    // one letter is the value in field 2. Both entries have the same key, so "a" gives way to "b"
    // and the size stays 1.
    ASSERT_TRUE(repeated.ParseFromString(bytes("7a 06 0a 01 6b 12 01 61 7a 06 0a 01 6b 12 01 62")));
    ASSERT_EQ(repeated.attributes().size(), 1u);
    EXPECT_EQ(repeated.attributes().at("k"), "b");

    roomproto::DataTrackSubscriberHandles handles;
    // 0a 02 opens one entry that holds nothing but 08 05, the key 5. The missing value becomes an
    // empty message, hence the size of 0 bytes below.
    ASSERT_TRUE(handles.ParseFromString(bytes("0a 02 08 05")));
    ASSERT_EQ(handles.sub_handles().count(5), 1u) << "an entry without a value still maps its key";
    EXPECT_EQ(handles.sub_handles().at(5).ByteSizeLong(), 0u);
}

TEST(WireFormat, MapEntryMessagesAreNamedAfterTheirField) {
    struct Case {
        const google::protobuf::Descriptor *owner;
        const char *field;
        const char *entry;
    };
    // A map is a repeated field of a generated entry message nested in its owner. The name is the
    // field name in camel case plus Entry, so mid_to_track_id gives MidToTrackIdEntry. Renaming
    // the field therefore renames the type too.
    const Case cases[] = {
        {roomproto::SessionDescription::descriptor(), "mid_to_track_id",
         "roomproto.SessionDescription.MidToTrackIdEntry"},
        {roomproto::ParticipantInfo::descriptor(), "attributes",
         "roomproto.ParticipantInfo.AttributesEntry"},
        {roomproto::UpdateParticipantMetadata::descriptor(), "attributes",
         "roomproto.UpdateParticipantMetadata.AttributesEntry"},
        {roomproto::DataTrackSubscriberHandles::descriptor(), "sub_handles",
         "roomproto.DataTrackSubscriberHandles.SubHandlesEntry"},
        {roomproto::DataStream::Header::descriptor(), "attributes",
         "roomproto.DataStream.Header.AttributesEntry"},
        {roomproto::DataStream::Trailer::descriptor(), "attributes",
         "roomproto.DataStream.Trailer.AttributesEntry"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        const auto *field = c.owner->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->is_map());
        EXPECT_EQ(field->message_type()->full_name(), c.entry);
    }
}

// ---------------------------------------------------------------------------------------------
// Bad encodings.

TEST(WireFormat, BytesThatAreNotAValidEncodingFailToDecode) {
    struct Case {
        const Message *type;
        const char *what;
        const char *bytes;
    };
    // Lengths: 0a 05 promises five bytes and two follow; in 0a 02 0a 05 the outer length fits but
    // the inner one runs past it. Varints: ff has the continuation bit set, so 70 ff stops midway,
    // and eleven bytes exceed the limit of ten for 64 bits. 15 promises four bytes and gets two.
    // Groups: 93 03 opens field 50, but 9c 03 closes field 51. Tags: 00 gives field number 0 and
    // 0f gives wire type 7, and neither exists.
    const Case cases[] = {
        {&roomproto::SignalResponse::default_instance(), "length past the end", "0a 05 08 01"},
        {&roomproto::SignalResponse::default_instance(), "tag without its length", "0a"},
        {&roomproto::SignalResponse::default_instance(), "inner length past the inner end",
         "0a 02 0a 05"},
        {&roomproto::SignalRequest::default_instance(), "varint cut off", "70 ff"},
        {&roomproto::SignalRequest::default_instance(), "value missing", "70"},
        {&roomproto::SignalRequest::default_instance(), "varint of eleven bytes",
         "70 ff ff ff ff ff ff ff ff ff ff 01"},
        {&roomproto::SignalRequest::default_instance(), "tag varint never ends",
         "ff ff ff ff ff ff ff ff ff ff ff"},
        {&roomproto::DataPacket::default_instance(), "embedded length past the end", "12 7f 0a 00"},
        {&roomproto::DataPacket::default_instance(), "fixed32 cut off", "15 00 00"},
        {&roomproto::TrackInfo::default_instance(), "end group of another field",
         "93 03 08 01 9c 03"},
        {&roomproto::TrackInfo::default_instance(), "group never ended", "93 03 08 01"},
        {&roomproto::TrackInfo::default_instance(), "field number 0", "00 01"},
        {&roomproto::TrackInfo::default_instance(), "wire type 7", "0f 00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type->GetTypeName() + ": " + c.what);
        // decode returns null for a failed parse and drops the partly filled message, so null is
        // the whole expected result.
        EXPECT_EQ(wire::decode(*c.type, bytes(c.bytes)), nullptr);
    }
}

} // namespace
