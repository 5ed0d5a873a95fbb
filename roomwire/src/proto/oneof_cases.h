/*
 * Gives callers plain enumerations for the protocol's oneofs without pulling in the generated
 * protobuf headers. A message goes to the which function for its type, and the resulting case can
 * be switched on or passed to toString. The functions keep no state, and their results depend only
 * on the argument.
 */
#pragma once

#include <string>

// Which member of a room protocol oneof is set, as an in-memory case named after the message and
// the oneof. The cases are named as the members; `notSet` means no member is set. Each text form
// is the enumeration's name, "." and the case name ("DataPacket_Value.metrics"), fit for logs: it
// never shows the member's contents.
namespace roomproto {

// Forward declarations suffice because the messages are only taken by reference here; code that
// builds or reads one needs its generated header.
class SignalRequest;
class SignalResponse;
class DataPacket;
class RequestResponse;
class SimulateScenario;
class RpcResponse;
class DataStream_Header;
class DataTrackFrameEncoding;
class DataTrackSchemaEncoding;
class DataBlobKey;

// Enumerators count from 0 and are not field numbers: offer is 0 here but travels as field 1.
// Convert through whichMessage, never by a cast.
enum class SignalRequest_Message {
    offer,
    answer,
    trickle,
    addTrack,
    mute,
    subscription,
    trackSetting,
    leave,
    updateLayers,
    subscriptionPermission,
    syncState,
    simulate,
    ping,
    updateMetadata,
    pingReq,
    updateAudioTrack,
    updateVideoTrack,
    publishDataTrackRequest,
    unpublishDataTrackRequest,
    updateDataSubscription,
    storeDataBlobRequest,
    getDataBlobRequest,
    // Kept last, so its numeric value shifts when a case is added; compare by name and do not
    // store the number.
    notSet,
};

// Shares names such as offer, mute and leave with the request cases, but as a scoped enumeration
// of its own, so the two cannot be compared by mistake.
enum class SignalResponse_Message {
    join,
    answer,
    offer,
    trickle,
    update,
    trackPublished,
    leave,
    mute,
    speakersChanged,
    roomUpdate,
    connectionQuality,
    streamStateUpdate,
    subscribedQualityUpdate,
    subscriptionPermissionUpdate,
    refreshToken,
    trackUnpublished,
    pong,
    reconnect,
    pongResp,
    subscriptionResponse,
    requestResponse,
    trackSubscribed,
    roomMoved,
    mediaSectionsRequirement,
    subscribedAudioCodecUpdate,
    publishDataTrackResponse,
    unpublishDataTrackResponse,
    dataTrackSubscriberHandles,
    storeDataBlobResponse,
    getDataBlobResponse,
    notSet,
};

enum class DataPacket_Value {
    user,
    speaker,
    sipDtmf,
    transcription,
    metrics,
    chatMessage,
    rpcRequest,
    rpcAck,
    rpcResponse,
    streamHeader,
    streamChunk,
    streamTrailer,
    encryptedPacket,
    notSet,
};

enum class RequestResponse_Request {
    trickle,
    addTrack,
    mute,
    updateMetadata,
    updateAudioTrack,
    updateVideoTrack,
    publishDataTrack,
    unpublishDataTrack,
    notSet,
};

enum class SimulateScenario_Scenario {
    speakerUpdate,
    nodeFailure,
    migration,
    serverLeave,
    switchCandidateProtocol,
    subscriberBandwidth,
    disconnectSignalOnResume,
    disconnectSignalOnResumeNoMessages,
    leaveRequestFullReconnect,
    notSet,
};

// Has three real cases, so a caller that treats everything but `error` as a plain payload would
// mishandle compressedPayload and notSet.
enum class RpcResponse_Value { payload, error, compressedPayload, notSet };

enum class DataStream_Header_ContentHeader { textHeader, byteHeader, notSet };

enum class DataTrackFrameEncoding_Encoding { wellKnown, custom, notSet };

// A type separate from the frame encoding although the cases match, which lets the toString
// overloads choose the right prefix.
enum class DataTrackSchemaEncoding_Encoding { wellKnown, custom, notSet };

enum class DataBlobKey_Key { generic, schemaId, notSet };

// Code that switches on the result should handle notSet, which also stands for a set member that
// the lookup table does not list.
SignalRequest_Message whichMessage(const SignalRequest &request);
SignalResponse_Message whichMessage(const SignalResponse &response);
DataPacket_Value whichValue(const DataPacket &packet);
RequestResponse_Request whichRequest(const RequestResponse &response);
SimulateScenario_Scenario whichScenario(const SimulateScenario &scenario);
RpcResponse_Value whichValue(const RpcResponse &response);
DataStream_Header_ContentHeader whichContentHeader(const DataStream_Header &header);
DataTrackFrameEncoding_Encoding whichEncoding(const DataTrackFrameEncoding &encoding);
DataTrackSchemaEncoding_Encoding whichEncoding(const DataTrackSchemaEncoding &encoding);
DataBlobKey_Key whichKey(const DataBlobKey &key);

// Overloads are chosen by enumeration type; notSet is accepted too and gives
// "SignalRequest_Message.notSet".
std::string toString(SignalRequest_Message c);
std::string toString(SignalResponse_Message c);
std::string toString(DataPacket_Value c);
std::string toString(RequestResponse_Request c);
std::string toString(SimulateScenario_Scenario c);
std::string toString(RpcResponse_Value c);
std::string toString(DataStream_Header_ContentHeader c);
std::string toString(DataTrackFrameEncoding_Encoding c);
std::string toString(DataTrackSchemaEncoding_Encoding c);
std::string toString(DataBlobKey_Key c);

} // namespace roomproto
