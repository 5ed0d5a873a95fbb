/*
 * Translates the set member of a protocol oneof into an in-memory case, and a case into log text,
 * by table lookup. Each table row ties a field number to its case and name. The which functions
 * pass the number reported by the generated accessor to caseFor, and the toString overloads run
 * textFor over the same table, so one row serves both directions. The tables are constant and
 * nothing else is shared, so calls need no order.
 */
#include "roomwire/src/proto/oneof_cases.h"

#include "roomwire/src/proto/data_packet.pb.h"
#include "roomwire/src/proto/data_track.pb.h"
#include "roomwire/src/proto/signal_envelopes.pb.h"
#include "roomwire/src/proto/signal_messages.pb.h"

#include <string_view>

namespace roomproto {

namespace {

// One member of a oneof: the field number it travels under, its case and the case name.
template <class Case> struct Member {
    // Compared with the number the generated accessor reports, so it has to equal the field number
    // in the protocol; the row's position means nothing.
    int number;
    Case value;
    // A view of a string literal, which lives as long as the program, so nothing is copied.
    std::string_view name;
};

// The case of the member under `number`; a number outside the table (0 included, which is how
// the run time reports that no member is set) is `notSet`.
template <class Case, std::size_t N> Case caseFor(const Member<Case> (&members)[N], int number) {
    // For kResponseMembers, number 8 passes the rows 1 to 6 and returns leave, while 7 matches no
    // row and falls through to the end.
    for (const auto &m : members) {
        if (m.number == number) return m.value;
    }
    // A member that the generated code knows but the table lacks also ends here, so a new oneof
    // member needs a row before callers can tell it from an empty message.
    return Case::notSet;
}

// Joins the enumeration name, a dot and the case name: RpcResponse_Value::error with kRpcMembers
// gives "RpcResponse_Value.error". The name starts as "notSet", so that case needs no row of its
// own.
template <class Case, std::size_t N>
std::string textFor(std::string_view enumName, const Member<Case> (&members)[N], Case c) {
    std::string_view name = "notSet";
    // The loop runs to the end, so the last matching row would win; as each case has a single row,
    // the order does not matter.
    for (const auto &m : members) {
        if (m.value == c) name = m.name;
    }
    std::string text(enumName);
    text += '.';
    text += name;
    return text;
}

using RequestCase = SignalRequest_Message;
// Number 9 has no row. From there on, numbers and enumerator values drift further apart:
// updateLayers is field 10 but enumerator 8, so a cast cannot replace the lookup.
constexpr Member<RequestCase> kRequestMembers[] = {
    {1, RequestCase::offer, "offer"},
    {2, RequestCase::answer, "answer"},
    {3, RequestCase::trickle, "trickle"},
    {4, RequestCase::addTrack, "addTrack"},
    {5, RequestCase::mute, "mute"},
    {6, RequestCase::subscription, "subscription"},
    {7, RequestCase::trackSetting, "trackSetting"},
    {8, RequestCase::leave, "leave"},
    {10, RequestCase::updateLayers, "updateLayers"},
    {11, RequestCase::subscriptionPermission, "subscriptionPermission"},
    {12, RequestCase::syncState, "syncState"},
    {13, RequestCase::simulate, "simulate"},
    {14, RequestCase::ping, "ping"},
    {15, RequestCase::updateMetadata, "updateMetadata"},
    {16, RequestCase::pingReq, "pingReq"},
    {17, RequestCase::updateAudioTrack, "updateAudioTrack"},
    {18, RequestCase::updateVideoTrack, "updateVideoTrack"},
    {19, RequestCase::publishDataTrackRequest, "publishDataTrackRequest"},
    {20, RequestCase::unpublishDataTrackRequest, "unpublishDataTrackRequest"},
    {21, RequestCase::updateDataSubscription, "updateDataSubscription"},
    {22, RequestCase::storeDataBlobRequest, "storeDataBlobRequest"},
    {23, RequestCase::getDataBlobRequest, "getDataBlobRequest"},
};

using ResponseCase = SignalResponse_Message;
// The numbering is separate from that of the requests: offer is 3 here and 1 there, mute is 9 here
// and 5 there. The case type is part of the row type, so using the wrong table in a which function
// does not compile.
constexpr Member<ResponseCase> kResponseMembers[] = {
    {1, ResponseCase::join, "join"},
    {2, ResponseCase::answer, "answer"},
    {3, ResponseCase::offer, "offer"},
    {4, ResponseCase::trickle, "trickle"},
    {5, ResponseCase::update, "update"},
    {6, ResponseCase::trackPublished, "trackPublished"},
    {8, ResponseCase::leave, "leave"},
    {9, ResponseCase::mute, "mute"},
    {10, ResponseCase::speakersChanged, "speakersChanged"},
    {11, ResponseCase::roomUpdate, "roomUpdate"},
    {12, ResponseCase::connectionQuality, "connectionQuality"},
    {13, ResponseCase::streamStateUpdate, "streamStateUpdate"},
    {14, ResponseCase::subscribedQualityUpdate, "subscribedQualityUpdate"},
    {15, ResponseCase::subscriptionPermissionUpdate, "subscriptionPermissionUpdate"},
    {16, ResponseCase::refreshToken, "refreshToken"},
    {17, ResponseCase::trackUnpublished, "trackUnpublished"},
    {18, ResponseCase::pong, "pong"},
    {19, ResponseCase::reconnect, "reconnect"},
    {20, ResponseCase::pongResp, "pongResp"},
    {21, ResponseCase::subscriptionResponse, "subscriptionResponse"},
    {22, ResponseCase::requestResponse, "requestResponse"},
    {23, ResponseCase::trackSubscribed, "trackSubscribed"},
    {24, ResponseCase::roomMoved, "roomMoved"},
    {25, ResponseCase::mediaSectionsRequirement, "mediaSectionsRequirement"},
    {26, ResponseCase::subscribedAudioCodecUpdate, "subscribedAudioCodecUpdate"},
    {27, ResponseCase::publishDataTrackResponse, "publishDataTrackResponse"},
    {28, ResponseCase::unpublishDataTrackResponse, "unpublishDataTrackResponse"},
    {29, ResponseCase::dataTrackSubscriberHandles, "dataTrackSubscriberHandles"},
    {30, ResponseCase::storeDataBlobResponse, "storeDataBlobResponse"},
    {31, ResponseCase::getDataBlobResponse, "getDataBlobResponse"},
};

using PacketCase = DataPacket_Value;
// The rows start at 2, and 1, 4, 5, 16 and 17 are absent; a packet reporting one of those numbers
// would read as notSet.
constexpr Member<PacketCase> kPacketMembers[] = {
    {2, PacketCase::user, "user"},
    {3, PacketCase::speaker, "speaker"},
    {6, PacketCase::sipDtmf, "sipDtmf"},
    {7, PacketCase::transcription, "transcription"},
    {8, PacketCase::metrics, "metrics"},
    {9, PacketCase::chatMessage, "chatMessage"},
    {10, PacketCase::rpcRequest, "rpcRequest"},
    {11, PacketCase::rpcAck, "rpcAck"},
    {12, PacketCase::rpcResponse, "rpcResponse"},
    {13, PacketCase::streamHeader, "streamHeader"},
    {14, PacketCase::streamChunk, "streamChunk"},
    {15, PacketCase::streamTrailer, "streamTrailer"},
    {18, PacketCase::encryptedPacket, "encryptedPacket"},
};

using AnsweredCase = RequestResponse_Request;
// These cases share names with SignalRequest_Message but not numbers: trickle is 4 here and 3
// there, updateMetadata 7 here and 15 there. Two names also lack the "Request" suffix used there,
// such as publishDataTrack.
constexpr Member<AnsweredCase> kAnsweredMembers[] = {
    {4, AnsweredCase::trickle, "trickle"},
    {5, AnsweredCase::addTrack, "addTrack"},
    {6, AnsweredCase::mute, "mute"},
    {7, AnsweredCase::updateMetadata, "updateMetadata"},
    {8, AnsweredCase::updateAudioTrack, "updateAudioTrack"},
    {9, AnsweredCase::updateVideoTrack, "updateVideoTrack"},
    {10, AnsweredCase::publishDataTrack, "publishDataTrack"},
    {11, AnsweredCase::unpublishDataTrack, "unpublishDataTrack"},
};

using ScenarioCase = SimulateScenario_Scenario;
// The name at 7 is a prefix of the name at 8, so code that searches logs for one of them has to
// match the whole text.
constexpr Member<ScenarioCase> kScenarioMembers[] = {
    {1, ScenarioCase::speakerUpdate, "speakerUpdate"},
    {2, ScenarioCase::nodeFailure, "nodeFailure"},
    {3, ScenarioCase::migration, "migration"},
    {4, ScenarioCase::serverLeave, "serverLeave"},
    {5, ScenarioCase::switchCandidateProtocol, "switchCandidateProtocol"},
    {6, ScenarioCase::subscriberBandwidth, "subscriberBandwidth"},
    {7, ScenarioCase::disconnectSignalOnResume, "disconnectSignalOnResume"},
    {8, ScenarioCase::disconnectSignalOnResumeNoMessages, "disconnectSignalOnResumeNoMessages"},
    {9, ScenarioCase::leaveRequestFullReconnect, "leaveRequestFullReconnect"},
};

// A compressed payload is a case of its own, so a caller that handles only `payload` does not see
// those responses.
constexpr Member<RpcResponse_Value> kRpcMembers[] = {
    {2, RpcResponse_Value::payload, "payload"},
    {3, RpcResponse_Value::error, "error"},
    {4, RpcResponse_Value::compressedPayload, "compressedPayload"},
};

// The numbers are 9 and 10 while the enumerators are 0 and 1; the lookup bridges the two.
constexpr Member<DataStream_Header_ContentHeader> kHeaderMembers[] = {
    {9, DataStream_Header_ContentHeader::textHeader, "textHeader"},
    {10, DataStream_Header_ContentHeader::byteHeader, "byteHeader"},
};

// Same numbers and names as the schema table below, but a separate table, because the row type
// carries the enumeration that caseFor returns.
constexpr Member<DataTrackFrameEncoding_Encoding> kFrameEncodingMembers[] = {
    {1, DataTrackFrameEncoding_Encoding::wellKnown, "wellKnown"},
    {2, DataTrackFrameEncoding_Encoding::custom, "custom"},
};

constexpr Member<DataTrackSchemaEncoding_Encoding> kSchemaEncodingMembers[] = {
    {1, DataTrackSchemaEncoding_Encoding::wellKnown, "wellKnown"},
    {2, DataTrackSchemaEncoding_Encoding::custom, "custom"},
};

// A key reporting 2 gives schemaId; one reporting 0 has no member set and gives notSet.
constexpr Member<DataBlobKey_Key> kBlobKeyMembers[] = {
    {1, DataBlobKey_Key::generic, "generic"},
    {2, DataBlobKey_Key::schemaId, "schemaId"},
};

} // namespace

// The run time reports the set member of a oneof by its field number.

SignalRequest_Message whichMessage(const SignalRequest &request) {
    // The generated case enumeration converts to int implicitly. Only this number is read, never
    // the member's contents.
    return caseFor(kRequestMembers, request.message_case());
}

SignalResponse_Message whichMessage(const SignalResponse &response) {
    // The table's length is deduced from the array, so adding a row needs no change here.
    return caseFor(kResponseMembers, response.message_case());
}

DataPacket_Value whichValue(const DataPacket &packet) {
    // Shares its name with the RpcResponse overload; the message type selects both the table and
    // the returned enumeration.
    return caseFor(kPacketMembers, packet.value_case());
}

RequestResponse_Request whichRequest(const RequestResponse &response) {
    // Tells which kind of request the response refers to, in the cases of its own enumeration and
    // not those of SignalRequest_Message.
    return caseFor(kAnsweredMembers, response.request_case());
}

SimulateScenario_Scenario whichScenario(const SimulateScenario &scenario) {
    return caseFor(kScenarioMembers, scenario.scenario_case());
}

RpcResponse_Value whichValue(const RpcResponse &response) {
    // Separates a plain payload, an error and a compressed payload before the caller reads any of
    // them.
    return caseFor(kRpcMembers, response.value_case());
}

DataStream_Header_ContentHeader whichContentHeader(const DataStream_Header &header) {
    // A result of notSet means that neither the text nor the byte header is present.
    return caseFor(kHeaderMembers, header.content_header_case());
}

DataTrackFrameEncoding_Encoding whichEncoding(const DataTrackFrameEncoding &encoding) {
    return caseFor(kFrameEncodingMembers, encoding.encoding_case());
}

DataTrackSchemaEncoding_Encoding whichEncoding(const DataTrackSchemaEncoding &encoding) {
    return caseFor(kSchemaEncodingMembers, encoding.encoding_case());
}

DataBlobKey_Key whichKey(const DataBlobKey &key) {
    return caseFor(kBlobKeyMembers, key.key_case());
}

std::string toString(SignalRequest_Message c) {
    // The prefix is a literal that nothing ties to the type name, so renaming the enumeration
    // means changing it here as well.
    return textFor("SignalRequest_Message", kRequestMembers, c);
}

std::string toString(SignalResponse_Message c) {
    return textFor("SignalResponse_Message", kResponseMembers, c);
}

std::string toString(DataPacket_Value c) { return textFor("DataPacket_Value", kPacketMembers, c); }

std::string toString(RequestResponse_Request c) {
    // The prefix keeps cases of the same name apart in logs: mute reads
    // "RequestResponse_Request.mute" here and "SignalRequest_Message.mute" for a request.
    return textFor("RequestResponse_Request", kAnsweredMembers, c);
}

std::string toString(SimulateScenario_Scenario c) {
    return textFor("SimulateScenario_Scenario", kScenarioMembers, c);
}

std::string toString(RpcResponse_Value c) { return textFor("RpcResponse_Value", kRpcMembers, c); }

std::string toString(DataStream_Header_ContentHeader c) {
    return textFor("DataStream_Header_ContentHeader", kHeaderMembers, c);
}

std::string toString(DataTrackFrameEncoding_Encoding c) {
    // Both encoding enumerations have wellKnown and custom, so only the prefix tells their texts
    // apart.
    return textFor("DataTrackFrameEncoding_Encoding", kFrameEncodingMembers, c);
}

std::string toString(DataTrackSchemaEncoding_Encoding c) {
    return textFor("DataTrackSchemaEncoding_Encoding", kSchemaEncodingMembers, c);
}

std::string toString(DataBlobKey_Key c) { return textFor("DataBlobKey_Key", kBlobKeyMembers, c); }

} // namespace roomproto
