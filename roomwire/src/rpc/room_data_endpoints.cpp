/*
 * Passes incoming room data on to the data streams and the RPC managers. RPC packets go straight
 * to a manager, while RPC calls carried by text streams first pass through the data streams, which
 * call the handlers registered in the constructor. Those handlers hold plain pointers to the
 * managers, so the streams must be destroyed before either manager.
 */
#include "roomwire/src/rpc/room_data_endpoints.h"

#include "roomwire/src/support/logger.h"

namespace roomwire {

std::unique_ptr<RoomDataRouter> createRoomDataEndpoints(Room &room) {
    return std::make_unique<RoomDataEndpoints>(room);
}

RoomDataEndpoints::RoomDataEndpoints(Room &room)
    : _streams(NativeDataStreams::createDataStreams(room)),
      _server(std::make_unique<RpcServerManager>(room)) {
    RpcServerManager *server = _server.get();
    RpcClientManager *client = &_client;
    // Both live exactly as long as the data streams that call these.
    _streams->registerTextStreamHandler(
        RpcServerManager::kRequestTopic,
        [server](std::shared_ptr<TextStreamReader> reader, std::string caller) {
            // The handler itself cannot await, so the request runs as a coroutine of its own.
            kit::launch(server->handleIncomingV2RequestStream(std::move(reader), std::move(caller)),
                        "v2 RPC request");
        });
    _streams->registerTextStreamHandler(
        RpcServerManager::kResponseTopic,
        [client](std::shared_ptr<TextStreamReader> reader, std::string sender) {
            client->handleIncomingV2ResponseStream(std::move(reader), sender);
        });
}

RoomDataEndpoints::~RoomDataEndpoints() {
    // The streams go first: their releases may still reach the handlers above.
    _streams.reset();
    // The client manager is a direct member and is destroyed after this body, so it outlives the
    // streams as well.
    _server.reset();
}

kit::Task<> RoomDataEndpoints::handleRpcRequest(std::string callerIdentity,
                                                roomproto::RpcRequest request) {
    const std::string id = request.id();
    // An exception ends here as a warning, so the awaiting code sees a normal finish even when
    // handling failed.
    try {
        kit::Task<> handling = _server->handleIncomingV1Request(
            std::move(callerIdentity), request.id(), request.method(),
            std::int64_t(request.response_timeout_ms()), request.version(), request.payload());
        co_await std::move(handling);
    } catch (...) {
        logger().warning("RPC request " + id +
                             " was not answered: " + kit::describe(std::current_exception()),
                         std::current_exception());
    }
}

void RoomDataEndpoints::handleRpcAck(const std::string &requestId) {
    _client.handleIncomingRpcAck(requestId);
}

void RoomDataEndpoints::handleRpcResponse(const roomproto::RpcResponse &response) {
    if (!response.payload().empty()) {
        _client.handleIncomingRpcResponse(response.request_id(), response.payload(), std::nullopt);
    } else {
        _client.handleIncomingRpcResponse(response.request_id(), std::nullopt,
                                          RpcError::fromProto(response.error()));
    }
}

kit::Task<> RoomDataEndpoints::handleDataStreamPacket(roomproto::DataPacket packet,
                                                      std::optional<roomproto::Encryption_Type>) {
    // The work is done by this plain call; the coroutine form only serves the interface.
    _streams->handleIncomingPacket(packet);
    co_return;
}

void RoomDataEndpoints::onParticipantDisconnected(const std::string &identity) {
    _client.onParticipantDisconnected(identity);
}

// Checks nothing, despite its name: it closes the streams that come from this identity.
kit::Task<> RoomDataEndpoints::validateParticipantHasNoActiveDataStreams(std::string identity) {
    _streams->closeStreamsFrom(identity);
    co_return;
}

// Only the streams are reset; pending RPC calls stay in the client manager's table.
kit::Task<> RoomDataEndpoints::reset() {
    _streams->reset();
    co_return;
}

// Pending calls fail before the streams are disposed. The objects themselves remain until the
// destructor, so the accessors still return valid references.
kit::Task<> RoomDataEndpoints::dispose() {
    _client.dispose();
    _streams->dispose();
    co_return;
}

} // namespace roomwire
