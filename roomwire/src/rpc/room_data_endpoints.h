/*
 * Declares the router that owns the room's data streams and RPC managers and offers them to the
 * room through one interface.
 */
#pragma once

#include "roomwire/src/core/room_data_router.h"
#include "roomwire/src/data_stream/native_data_streams.h"
#include "roomwire/src/rpc/rpc_client_manager.h"
#include "roomwire/src/rpc/rpc_server_manager.h"

#include <memory>

namespace roomwire {

class Room;

// The room's data router: its data streams and both RPC managers. The request and response
// topics are registered with the data streams at construction.
class RoomDataEndpoints : public RoomDataRouter {
public:
    explicit RoomDataEndpoints(Room &room);
    ~RoomDataEndpoints() override;

    // This and the next two references are valid as long as the endpoints object lives.
    NativeDataStreams &dataStreams() { return *_streams; }
    RpcServerManager &rpcServer() { return *_server; }
    RpcClientManager &rpcClient() { return _client; }

    // The coroutine takes its arguments by value, since it may still run after the caller's own
    // have gone.
    kit::Task<> handleRpcRequest(std::string callerIdentity,
                                 roomproto::RpcRequest request) override;
    void handleRpcAck(const std::string &requestId) override;
    void handleRpcResponse(const roomproto::RpcResponse &response) override;
    kit::Task<> handleDataStreamPacket(roomproto::DataPacket packet,
                                       std::optional<roomproto::Encryption_Type> type) override;
    void onParticipantDisconnected(const std::string &identity) override;
    kit::Task<> validateParticipantHasNoActiveDataStreams(std::string identity) override;
    kit::Task<> reset() override;
    kit::Task<> dispose() override;

private:
    // Members are destroyed in reverse order, which alone would remove both managers before the
    // streams whose handlers point to them; the destructor therefore resets the streams
    // explicitly.
    std::unique_ptr<NativeDataStreams> _streams;
    std::unique_ptr<RpcServerManager> _server;
    RpcClientManager _client;
};

} // namespace roomwire
