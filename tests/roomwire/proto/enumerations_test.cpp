/*
 * Checks the protocol's enumerations in two ways: through the schema descriptors and through the
 * C++ lookup helpers. The first test takes the files from protocolFiles, lets collect gather
 * messages and enumerations at every nesting depth, and then applies the same rules to all of
 * them. The other tests call enumFromNumber, enumValues and enumName on chosen enumerations and
 * compare the results with fixed numbers and names.
 */
#include "roomwire/src/proto/data_packet.pb.h"
#include "roomwire/src/proto/data_track.pb.h"
#include "roomwire/src/proto/enum_lookup.h"
#include "roomwire/src/proto/metrics.pb.h"
#include "roomwire/src/proto/model_enums.pb.h"
#include "roomwire/src/proto/models.pb.h"
#include "roomwire/src/proto/signal_envelopes.pb.h"
#include "roomwire/src/proto/signal_messages.pb.h"

#include <google/protobuf/descriptor.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace {

// One type per schema file is enough, since its descriptor leads to the whole file. Imports are
// not followed, so the types of a new schema file go unchecked until one of them is listed here.
std::vector<const FileDescriptor *> protocolFiles() {
    return {
        roomproto::TrackType_descriptor()->file(),
        roomproto::DataTrackInfo::descriptor()->file(),
        roomproto::ParticipantInfo::descriptor()->file(),
        roomproto::MetricsBatch::descriptor()->file(),
        roomproto::DataPacket::descriptor()->file(),
        roomproto::JoinResponse::descriptor()->file(),
        roomproto::SignalRequest::descriptor()->file(),
    };
}

// Appends m first, then its enumerations, then descends into each nested message. Both vectors are
// added to and not cleared, so one pair can gather several files. Enumerations declared at file
// level belong to no message and are added by the caller.
void collect(const Descriptor *m, std::vector<const Descriptor *> &messages,
             std::vector<const EnumDescriptor *> &enums) {
    messages.push_back(m);
    for (int i = 0; i < m->enum_type_count(); ++i)
        enums.push_back(m->enum_type(i));
    for (int i = 0; i < m->nested_type_count(); ++i)
        collect(m->nested_type(i), messages, enums);
}

// The wire rules that hold for every message and enumeration of the protocol: numbers an
// enumeration does not list stay out of its fields (closed enumerations), the value numbered 0 is
// listed first and is the default, and repeated enumerations are written packed.
TEST(Enumerations, EveryEnumerationIsClosedStartsAtZeroAndRepeatedOnesArePacked) {
    std::vector<const Descriptor *> messages;
    std::vector<const EnumDescriptor *> enums;
    for (const auto *file : protocolFiles()) {
        EXPECT_EQ(file->package(), "roomproto");
        // In proto2 enumerations are closed, so this check on the file stands for the closedness
        // of every enumeration declared in it.
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2) << file->name();
        for (int i = 0; i < file->enum_type_count(); ++i)
            enums.push_back(file->enum_type(i));
        for (int i = 0; i < file->message_type_count(); ++i)
            collect(file->message_type(i), messages, enums);
    }
    ASSERT_FALSE(enums.empty());
    for (const auto *e : enums) {
        SCOPED_TRACE(e->full_name());
        // Index 0 is the first value as declared, not the lowest number; it exists because a
        // protobuf enumeration needs at least one value.
        EXPECT_EQ(e->value(0)->number(), 0);
    }
    int repeatedEnums = 0;
    for (const auto *m : messages) {
        for (int i = 0; i < m->field_count(); ++i) {
            const auto *f = m->field(i);
            SCOPED_TRACE(f->full_name());
            if (f->type() == FieldDescriptor::TYPE_ENUM) {
                EXPECT_EQ(f->default_value_enum()->number(), 0);
                if (f->is_repeated()) {
                    ++repeatedEnums;
                    // proto2 writes repeated fields unpacked unless the field asks for packing, so
                    // a new repeated enumeration without that option fails here.
                    EXPECT_TRUE(f->is_packed());
                }
            }
        }
    }
    // Without this count the packing rule would pass unnoticed if no repeated enumeration were
    // found.
    EXPECT_GT(repeatedEnums, 0);
}

TEST(Enumerations, LookupByNumberYieldsNoValueForGapsNegativesAndNumbersAboveTheHighest) {
    using Action = roomproto::LeaveRequest::Action;
    EXPECT_EQ(roomproto::enumFromNumber<Action>(0),
              std::optional(roomproto::LeaveRequest::DISCONNECT));
    EXPECT_EQ(roomproto::enumFromNumber<Action>(1), std::optional(roomproto::LeaveRequest::RESUME));
    EXPECT_EQ(roomproto::enumFromNumber<Action>(2),
              std::optional(roomproto::LeaveRequest::RECONNECT));
    EXPECT_EQ(roomproto::enumFromNumber<Action>(3), std::nullopt);
    EXPECT_EQ(roomproto::enumFromNumber<Action>(-1), std::nullopt);

    using Kind = roomproto::ParticipantInfo::Kind;
    // The listed numbers jump from 4 to 7, so 5 and 6 test the gap, 9 lies just above the highest
    // and -5 below zero. A plain range check from 0 to 8 would wrongly accept 5 and 6.
    const struct {
        int number;
        std::optional<Kind> value;
    } kinds[] = {
        {4, roomproto::ParticipantInfo::AGENT},
        {5, std::nullopt},
        {6, std::nullopt},
        {7, roomproto::ParticipantInfo::CONNECTOR},
        {8, roomproto::ParticipantInfo::BRIDGE},
        {9, std::nullopt},
        {-5, std::nullopt},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.number);
        EXPECT_EQ(roomproto::enumFromNumber<Kind>(k.number), k.value);
    }
    EXPECT_EQ(roomproto::enumFromNumber<roomproto::DisconnectReason>(16),
              std::optional(roomproto::AGENT_ERROR));
    EXPECT_EQ(roomproto::enumFromNumber<roomproto::DisconnectReason>(17), std::nullopt);
}

TEST(Enumerations, ListValuesInDeclaredOrderWithTheirNamesAsTextForms) {
    std::vector<std::string> names;
    std::vector<int> numbers;
    for (auto k : roomproto::enumValues<roomproto::ParticipantInfo::Kind>()) {
        names.push_back(roomproto::enumName(k));
        numbers.push_back(k);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"STANDARD", "INGRESS", "EGRESS", "SIP", "AGENT",
                                               "CONNECTOR", "BRIDGE"}));
    // The numbers go from 4 straight to 7, so a position in the list is not the number: the value
    // at index 5 is 7.
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 7, 8}));

    EXPECT_EQ(roomproto::enumName(roomproto::ServerInfo::Standard), "Standard");
    EXPECT_EQ(roomproto::enumName(roomproto::ServerInfo::Cloud), "Cloud");
    EXPECT_EQ(roomproto::enumName(roomproto::StreamState::PAUSED), "PAUSED");
    EXPECT_EQ(roomproto::enumName(roomproto::RequestResponse::INVALID_REQUEST), "INVALID_REQUEST");
    // 7 is not listed in TrackType, and an unlisted number gives an empty text rather than a
    // failure.
    EXPECT_EQ(roomproto::enumName(static_cast<roomproto::TrackType>(7)), "");
    EXPECT_EQ(roomproto::enumValues<roomproto::ClientInfo::ClientKind>().size(), 16u);
}

} // namespace
