/*
 * Checks that the helpers which tell the set member of a oneof agree with the protobuf schema. The
 * caseText overloads turn the case into text, and textOf gives them one function type that takes a
 * plain Message, so a table row can pair a prototype with its reader. The main test walks the
 * members by reflection, sets one at a time with setToDefault and compares the text before and
 * after a round trip. The others cover case counts, encodings with several members, setters that
 * replace each other and the text forms.
 */
#include "roomwire/src/proto/data_packet.pb.h"
#include "roomwire/src/proto/data_track.pb.h"
#include "roomwire/src/proto/oneof_cases.h"
#include "roomwire/src/proto/signal_envelopes.pb.h"
#include "roomwire/src/proto/signal_messages.pb.h"
#include "tests/roomwire/proto/wire_bytes.h"

#include <google/protobuf/descriptor.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using wire::bytes;
using wire::hex;

namespace {

// The overloads give one name to readers that are called whichMessage, whichValue, whichRequest
// and so on. A new one belongs above textOf: the call inside that template finds names of this
// namespace only when they are declared before it.
std::string caseText(const roomproto::SignalRequest &m) { return toString(whichMessage(m)); }
std::string caseText(const roomproto::SignalResponse &m) { return toString(whichMessage(m)); }
std::string caseText(const roomproto::DataPacket &m) { return toString(whichValue(m)); }
std::string caseText(const roomproto::RequestResponse &m) { return toString(whichRequest(m)); }
std::string caseText(const roomproto::SimulateScenario &m) { return toString(whichScenario(m)); }
std::string caseText(const roomproto::RpcResponse &m) { return toString(whichValue(m)); }
std::string caseText(const roomproto::DataStream::Header &m) {
    return toString(whichContentHeader(m));
}
std::string caseText(const roomproto::DataTrackFrameEncoding &m) {
    return toString(whichEncoding(m));
}
std::string caseText(const roomproto::DataTrackSchemaEncoding &m) {
    return toString(whichEncoding(m));
}
std::string caseText(const roomproto::DataBlobKey &m) { return toString(whichKey(m)); }

template <class M> std::string textOf(const Message &m) {
    // The cast is not checked at run time. m must really be an M, which holds as long as a table
    // row takes its prototype and its textOf from the same type; a mixed row would be undefined
    // behaviour, not a failed test.
    return caseText(static_cast<const M &>(m));
}

// Sets the member `f` of `m` to its type's default value, which still makes it the set member.
void setToDefault(Message &m, const FieldDescriptor *f) {
    const auto *r = m.GetReflection();
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_MESSAGE:
        // Asking for the mutable submessage is enough to select the member, although nothing is
        // written into it.
        r->MutableMessage(&m, f);
        break;
    case FieldDescriptor::CPPTYPE_INT32:
        r->SetInt32(&m, f, 0);
        break;
    case FieldDescriptor::CPPTYPE_INT64:
        r->SetInt64(&m, f, 0);
        break;
    case FieldDescriptor::CPPTYPE_BOOL:
        r->SetBool(&m, f, false);
        break;
    case FieldDescriptor::CPPTYPE_STRING:
        r->SetString(&m, f, "");
        break;
    case FieldDescriptor::CPPTYPE_ENUM:
        r->SetEnumValue(&m, f, 0);
        break;
    default:
        // A type without a case above, such as uint32 or float, fails the test but lets the loop
        // go on. A oneof that gains such a member needs a setter here.
        ADD_FAILURE() << "no setter for " << f->full_name();
    }
}

struct OneofCase {
    const char *enumName;
    // Points to a shared default instance that the table does not own. It serves as the empty
    // message and, through New(), as the factory for fresh ones.
    const Message *type;
    const char *oneof;
    std::string (*text)(const Message &);
    // The rows compute this as notSet + 1, which counts the cases only while they run from 0
    // without gaps and notSet stands last.
    int cases; // the enumeration's cases, notSet included
};

// Every member of every oneof maps to the case named as the member, whatever its field number,
// also after a round trip with the member at its default value.
TEST(OneofCases, EveryMemberHasItsOwnCaseNamedAsTheMember) {
    const OneofCase oneofs[] = {
        {"SignalRequest_Message", &roomproto::SignalRequest::default_instance(), "message",
         &textOf<roomproto::SignalRequest>,
         static_cast<int>(roomproto::SignalRequest_Message::notSet) + 1},
        {"SignalResponse_Message", &roomproto::SignalResponse::default_instance(), "message",
         &textOf<roomproto::SignalResponse>,
         static_cast<int>(roomproto::SignalResponse_Message::notSet) + 1},
        {"DataPacket_Value", &roomproto::DataPacket::default_instance(), "value",
         &textOf<roomproto::DataPacket>, static_cast<int>(roomproto::DataPacket_Value::notSet) + 1},
        {"RequestResponse_Request", &roomproto::RequestResponse::default_instance(), "request",
         &textOf<roomproto::RequestResponse>,
         static_cast<int>(roomproto::RequestResponse_Request::notSet) + 1},
        {"SimulateScenario_Scenario", &roomproto::SimulateScenario::default_instance(), "scenario",
         &textOf<roomproto::SimulateScenario>,
         static_cast<int>(roomproto::SimulateScenario_Scenario::notSet) + 1},
        {"RpcResponse_Value", &roomproto::RpcResponse::default_instance(), "value",
         &textOf<roomproto::RpcResponse>,
         static_cast<int>(roomproto::RpcResponse_Value::notSet) + 1},
        {"DataStream_Header_ContentHeader", &roomproto::DataStream::Header::default_instance(),
         "content_header", &textOf<roomproto::DataStream::Header>,
         static_cast<int>(roomproto::DataStream_Header_ContentHeader::notSet) + 1},
        {"DataTrackFrameEncoding_Encoding", &roomproto::DataTrackFrameEncoding::default_instance(),
         "encoding", &textOf<roomproto::DataTrackFrameEncoding>,
         static_cast<int>(roomproto::DataTrackFrameEncoding_Encoding::notSet) + 1},
        {"DataTrackSchemaEncoding_Encoding",
         &roomproto::DataTrackSchemaEncoding::default_instance(), "encoding",
         &textOf<roomproto::DataTrackSchemaEncoding>,
         static_cast<int>(roomproto::DataTrackSchemaEncoding_Encoding::notSet) + 1},
        {"DataBlobKey_Key", &roomproto::DataBlobKey::default_instance(), "key",
         &textOf<roomproto::DataBlobKey>, static_cast<int>(roomproto::DataBlobKey_Key::notSet) + 1},
    };
    for (const auto &o : oneofs) {
        SCOPED_TRACE(o.enumName);
        const auto *oneof = o.type->GetDescriptor()->FindOneofByName(o.oneof);
        ASSERT_NE(oneof, nullptr);
        // The member count comes from the schema and the case count from the C++ enumeration, so a
        // member added to just one of them shows here.
        EXPECT_EQ(o.cases, oneof->field_count() + 1) << "one case per member plus notSet";
        EXPECT_EQ(o.text(*o.type), std::string(o.enumName) + ".notSet");

        std::set<std::string> seen;
        for (int i = 0; i < oneof->field_count(); ++i) {
            const auto *member = oneof->field(i);
            SCOPED_TRACE(member->name());
            std::unique_ptr<Message> m(o.type->New());
            setToDefault(*m, member);
            // The case carries the JSON name, in lower camel case: the member rpc_ack of
            // DataPacket is expected as "DataPacket_Value.rpcAck".
            const std::string expected = std::string(o.enumName) + "." + member->json_name();
            EXPECT_EQ(o.text(*m), expected);
            seen.insert(o.text(*m));

            const std::string encoded = m->SerializeAsString();
            // Members of a oneof track presence, so even 0, false or an empty string is written.
            // Otherwise the decoded message would read as notSet.
            EXPECT_FALSE(encoded.empty()) << "a set member is written at its default value";
            auto back = wire::decode(*o.type, encoded);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(o.text(*back), expected);
        }
        EXPECT_EQ(static_cast<int>(seen.size()), oneof->field_count())
            << "no two members share a case";
    }
}

TEST(OneofCases, EnvelopesHaveTheProtocolsCaseCounts) {
    EXPECT_EQ(static_cast<int>(roomproto::SignalRequest_Message::notSet) + 1, 23);
    EXPECT_EQ(static_cast<int>(roomproto::SignalResponse_Message::notSet) + 1, 31);
}

TEST(OneofCases, TheMemberReadLastStays) {
    struct Case {
        const Message *type;
        std::string (*text)(const Message &);
        const char *bytes;
        const char *expected;
    };
    // Order on the wire decides, not the field number. 0a 00 42 00 holds field 1 and then field 8,
    // so leave wins; swapped, join wins. 12 01 78 08 00 holds field 2 with "x" and then field 1
    // with 0, so wellKnown wins with the lower number and a default value. Fields outside the
    // oneof leave it alone: 08 01 22 01 61 sets kind and participant_identity, hence notSet.
    // Undeclared numbers do not select a case either, such as 7 in 3a 02 08 01 and 32 in 80 02 01.
    const Case cases[] = {
        {&roomproto::SignalResponse::default_instance(), &textOf<roomproto::SignalResponse>, "",
         "SignalResponse_Message.notSet"},
        {&roomproto::SignalResponse::default_instance(), &textOf<roomproto::SignalResponse>,
         "0a 00 42 00", "SignalResponse_Message.leave"},
        {&roomproto::SignalResponse::default_instance(), &textOf<roomproto::SignalResponse>,
         "42 00 0a 00", "SignalResponse_Message.join"},
        {&roomproto::SignalResponse::default_instance(), &textOf<roomproto::SignalResponse>,
         "3a 02 08 01", "SignalResponse_Message.notSet"},
        {&roomproto::SignalResponse::default_instance(), &textOf<roomproto::SignalResponse>,
         "80 02 01", "SignalResponse_Message.notSet"},
        {&roomproto::SignalResponse::default_instance(), &textOf<roomproto::SignalResponse>,
         "90 01 05", "SignalResponse_Message.pong"},
        {&roomproto::SignalRequest::default_instance(), &textOf<roomproto::SignalRequest>, "42 00",
         "SignalRequest_Message.leave"},
        {&roomproto::SignalRequest::default_instance(), &textOf<roomproto::SignalRequest>, "70 01",
         "SignalRequest_Message.ping"},
        {&roomproto::RequestResponse::default_instance(), &textOf<roomproto::RequestResponse>,
         "08 07 22 00 32 00", "RequestResponse_Request.mute"},
        {&roomproto::SimulateScenario::default_instance(), &textOf<roomproto::SimulateScenario>,
         "10 01 18 01", "SimulateScenario_Scenario.migration"},
        {&roomproto::DataPacket::default_instance(), &textOf<roomproto::DataPacket>, "12 00 5a 00",
         "DataPacket_Value.rpcAck"},
        {&roomproto::DataPacket::default_instance(), &textOf<roomproto::DataPacket>,
         "08 01 22 01 61", "DataPacket_Value.notSet"},
        {&roomproto::DataStream::Header::default_instance(), &textOf<roomproto::DataStream::Header>,
         "4a 00 52 00", "DataStream_Header_ContentHeader.byteHeader"},
        {&roomproto::DataBlobKey::default_instance(), &textOf<roomproto::DataBlobKey>,
         "0a 01 67 12 00", "DataBlobKey_Key.schemaId"},
        {&roomproto::DataTrackFrameEncoding::default_instance(),
         &textOf<roomproto::DataTrackFrameEncoding>, "12 01 78 08 00",
         "DataTrackFrameEncoding_Encoding.wellKnown"},
        {&roomproto::RpcResponse::default_instance(), &textOf<roomproto::RpcResponse>,
         "12 01 70 1a 00", "RpcResponse_Value.error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type->GetTypeName() + " from [" + c.bytes + "]");
        auto m = wire::decode(*c.type, bytes(c.bytes));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(c.text(*m), c.expected);
    }

    // The member read first is gone, not merely hidden.
    roomproto::SimulateScenario scenario;
    ASSERT_TRUE(scenario.ParseFromString(bytes("10 01 18 01")));
    EXPECT_FALSE(scenario.has_node_failure());
    // Field 3, migration, was read after field 2, node_failure, and cleared it, so 10 01 is
    // missing from the new encoding.
    EXPECT_EQ(hex(scenario.SerializeAsString()), "18 01");
    roomproto::DataPacket packet;
    ASSERT_TRUE(packet.ParseFromString(bytes("12 00 5a 00")));
    EXPECT_FALSE(packet.has_user());
    roomproto::DataBlobKey key;
    ASSERT_TRUE(key.ParseFromString(bytes("0a 01 67 12 00")));
    EXPECT_FALSE(key.has_generic());
    EXPECT_EQ(key.generic(), "");
}

TEST(OneofCases, SettingAMemberClearsTheOneSetBefore) {
    roomproto::RpcResponse response;
    response.set_request_id("r1");
    response.set_payload("ok");
    // mutable_error switches the oneof as soon as it is called and drops "ok". request_id lies
    // outside the oneof and stays.
    response.mutable_error()->set_code(1500);
    EXPECT_FALSE(response.has_payload());
    EXPECT_EQ(response.payload(), "");
    EXPECT_EQ(whichValue(response), roomproto::RpcResponse_Value::error);
    // 0a 02 72 31 is request_id "r1". 1a 03 is field 3 with three bytes, in which 08 is the tag of
    // code. 1500 is 11 * 128 + 92, so the varint is dc (92 with the continuation bit) followed by
    // 0b (11).
    EXPECT_EQ(hex(response.SerializeAsString()), "0a 02 72 31 1a 03 08 dc 0b");

    roomproto::SignalRequest request;
    request.mutable_offer()->set_sdp("v=0");
    request.set_ping(7);
    // The whole offer goes with its sdp, so the encoding holds nothing but field 14 with the value
    // 7.
    EXPECT_FALSE(request.has_offer());
    EXPECT_EQ(hex(request.SerializeAsString()), "70 07");
}

TEST(OneofCases, TextFormsNameTheEnumerationAndTheCase) {
    // The enumerators are passed directly, so the names are checked without any message or
    // which... function taking part.
    EXPECT_EQ(toString(roomproto::DataPacket_Value::metrics), "DataPacket_Value.metrics");
    EXPECT_EQ(toString(roomproto::DataPacket_Value::notSet), "DataPacket_Value.notSet");
    EXPECT_EQ(toString(roomproto::SignalResponse_Message::refreshToken),
              "SignalResponse_Message.refreshToken");
    EXPECT_EQ(toString(roomproto::SignalRequest_Message::pingReq), "SignalRequest_Message.pingReq");
}

} // namespace
