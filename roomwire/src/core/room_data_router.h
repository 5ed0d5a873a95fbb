#pragma once

#include "kit/task.h"
#include "roomwire/src/proto/data_packet.pb.h"
#include "roomwire/src/proto/model_enums.pb.h"

#include <memory>
#include <optional>
#include <string>

namespace roomwire {

// Where the room sends what belongs to remote procedure calls and data streams. The room owns
// one router, made at construction (createRoomDataEndpoints) and replaceable with
// Room::setDataRouter, and calls it from its event handlers and its clean-up; without one, those
// packets are dropped with a FINE log line. The RPC and data-stream
// endpoints implement it:
// - `handleRpcRequest`: an RPC request from `callerIdentity` (id, method, payload, response
//   time-out and version are the request's own);
// - `handleRpcAck`, `handleRpcResponse`: the answers to this client's own calls;
// - `handleDataStreamPacket`: a stream header, chunk or trailer (only while the engine is open);
// - `onParticipantDisconnected`: a remote participant left; its pending calls fail;
// - `validateParticipantHasNoActiveDataStreams`: closes the incoming streams of a participant
//   that left;
// - `reset`: the room's clean-up, before the participants go;
// - `dispose`: the room's disposal: pending calls fail, then the streams are released.
class RoomDataRouter {
public:
    virtual ~RoomDataRouter() = default;
    virtual kit::Task<> handleRpcRequest(std::string callerIdentity,
                                         roomproto::RpcRequest request) = 0;
    virtual void handleRpcAck(const std::string &requestId) = 0;
    virtual void handleRpcResponse(const roomproto::RpcResponse &response) = 0;
    virtual kit::Task<> handleDataStreamPacket(roomproto::DataPacket packet,
                                               std::optional<roomproto::Encryption_Type> type) = 0;
    virtual void onParticipantDisconnected(const std::string &identity) = 0;
    virtual kit::Task<> validateParticipantHasNoActiveDataStreams(std::string identity) = 0;
    virtual kit::Task<> reset() = 0;
    virtual kit::Task<> dispose() = 0;
};

class Room;

// The router every room starts with: its data streams and RPC managers (RoomDataEndpoints).
std::unique_ptr<RoomDataRouter> createRoomDataEndpoints(Room &room);

} // namespace roomwire
