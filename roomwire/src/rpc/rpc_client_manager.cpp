/*
 * Settles pending calls, which are looked up by request id. A response, the loss of the
 * destination or dispose takes the call out of the table before completing its result, so no call
 * is completed twice. An acknowledgement changes nothing in the table.
 */
#include "roomwire/src/rpc/rpc_client_manager.h"

#include "roomwire/src/support/logger.h"

namespace roomwire {

void RpcClientManager::handleIncomingRpcAck(const std::string &requestId) {
    if (!_pending.contains(requestId))
        logger().fine("Ack received for unknown RPC request " + requestId);
}

void RpcClientManager::handleIncomingRpcResponse(const std::string &requestId,
                                                 std::optional<std::string> payload,
                                                 std::optional<RpcError> error) {
    const auto it = _pending.find(requestId);
    if (it == _pending.end()) {
        logger().fine("Response received for unknown RPC request " + requestId);
        return;
    }
    // Copied first, because erasing the entry destroys the completer stored in it.
    kit::Completer<std::string> result = it->second.result;
    _pending.erase(it);
    if (error) {
        result.completeError(*error);
    } else {
        // With neither error nor payload the call succeeds with an empty string.
        result.complete(payload.value_or(""));
    }
}

void RpcClientManager::handleIncomingV2ResponseStream(std::shared_ptr<TextStreamReader> reader,
                                                      const std::string &) {
    const auto &attributes = reader->info().attributes;
    const auto id = attributes.find("lk.rpc_request_id");
    if (id == attributes.end()) {
        logger().warning("v2 RPC response stream missing lk.rpc_request_id attribute; ignoring");
        return;
    }
    if (!_pending.contains(id->second))
        logger().fine("v2 RPC response stream for unknown request " + id->second + "; ignoring");
}

void RpcClientManager::onParticipantDisconnected(const std::string &identity) {
    for (auto it = _pending.begin(); it != _pending.end();) {
        if (it->second.destination != identity) {
            ++it;
            continue;
        }
        kit::Completer<std::string> result = it->second.result;
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        it = _pending.erase(it);
        result.completeError(RpcError::builtIn(RpcError::kRecipientDisconnected));
    }
}

void RpcClientManager::dispose() {
    auto pending = std::move(_pending);
    // A moved-from map has no guaranteed content; clearing makes it certainly empty before the
    // results are completed from the local one.
    _pending.clear();
    for (auto &[id, call] : pending)
        call.result.completeError(RpcError::builtIn(RpcError::kConnectionTimeout));
}

} // namespace roomwire
