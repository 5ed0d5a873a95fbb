// RPC and data-stream packets, handed to the room's data router.

#include "roomwire/src/core/room.h"
#include "roomwire/src/rpc/room_data_endpoints.h"
#include "roomwire/src/support/logger.h"

namespace roomwire {

// Casting a null pointer with dynamic_cast gives null, so an empty router and a router of another
// class both end up as nullptr here.
NativeDataStreams *Room::dataStreams() {
    auto *endpoints = dynamic_cast<RoomDataEndpoints *>(_dataRouter.get());
    return endpoints ? &endpoints->dataStreams() : nullptr;
}

// The handlers read _dataRouter when a packet arrives, not at registration, so a router set later
// takes over from the next packet without registering again.
void Room::_setupRpcListeners() {
    auto &l = *_engineListener;
    l.on<EngineRPCRequestReceivedEvent>(
        [this](const EngineRPCRequestReceivedEvent &e) -> kit::Task<> {
            if (!_dataRouter) {
                logger().fine("no RPC handler, dropping request " + e.request.id());
                co_return;
            }
            kit::Task<> handling = _dataRouter->handleRpcRequest(e.identity, e.request);
            co_await std::move(handling);
        });
    // Acks and responses are handled synchronously, and without a router they are dropped with no
    // log line, unlike requests.
    l.on<EngineRPCAckReceivedEvent>([this](const EngineRPCAckReceivedEvent &e) {
        if (_dataRouter) _dataRouter->handleRpcAck(e.ack.request_id());
    });
    l.on<EngineRPCResponseReceivedEvent>([this](const EngineRPCResponseReceivedEvent &e) {
        if (_dataRouter) _dataRouter->handleRpcResponse(e.response);
    });
}

void Room::_setupDataStreamListeners() {
    _engineListener->on<EngineDataStreamPacketEvent>(
        [this](const EngineDataStreamPacketEvent &e) -> kit::Task<> {
            // Tested before the router, so a packet that arrives after the close is dropped
            // without a log line.
            if (_engine->closed()) co_return;
            if (!_dataRouter) {
                logger().fine("no data-stream handler, dropping a stream packet");
                co_return;
            }
            kit::Task<> handling = _dataRouter->handleDataStreamPacket(e.packet, e.encryptionType);
            co_await std::move(handling);
        });
}

} // namespace roomwire
