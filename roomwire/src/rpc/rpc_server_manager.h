#pragma once

#include "kit/task.h"
#include "roomwire/src/data_stream/data_stream_reader.h"
#include "roomwire/src/rpc/rpc_error.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace roomwire {

class Room;

// What a method handler is told about the request it answers.
struct RpcInvocationData {
    std::string requestId;
    std::string callerIdentity;
    std::string payload;
    std::int64_t responseTimeoutMs = 0;
};

// Answers incoming remote procedure calls: v1 as RpcRequest packets, v2 as text streams on
// "lk.rpc_request". Every request is acknowledged first, then answered by its method's handler
// or with an error. Handlers of the room run on the event loop; nothing waits for earlier
// requests.
class RpcServerManager {
public:
    // Returns the response payload or fails; an RpcError is passed on to the caller, anything
    // else becomes 1500.
    using Handler = std::function<kit::Task<std::string>(RpcInvocationData)>;

    static constexpr const char *kRequestTopic = "lk.rpc_request";
    static constexpr const char *kResponseTopic = "lk.rpc_response";

    explicit RpcServerManager(Room &room);
    ~RpcServerManager();

    // The room offers the app no methods; a method answers once a handler is set here.
    void registerMethod(const std::string &method, Handler handler);

    // Fails when the acknowledgement or the answer could not be sent.
    kit::Task<> handleIncomingV1Request(std::string caller, std::string requestId,
                                        std::string method, std::int64_t responseTimeoutMs,
                                        std::uint32_t version, std::string payload);
    kit::Task<> handleIncomingV2RequestStream(std::shared_ptr<TextStreamReader> reader,
                                              std::string caller);

private:
    using Alive = std::weak_ptr<RpcServerManager *>;

    kit::Task<> _publishAck(std::string caller, std::string requestId);
    kit::Task<> _dispatch(std::string caller, bool isV2, std::string method, std::string requestId,
                          std::string payload, std::int64_t responseTimeoutMs);
    kit::Task<> _sendResponse(std::string caller, bool isV2, std::optional<RpcError> error,
                              std::string requestId, std::optional<std::string> payload);
    kit::Task<> _publishV1Response(std::string caller, std::string requestId,
                                   std::optional<RpcError> error,
                                   std::optional<std::string> payload);
    kit::Task<> _publishV2Response(std::string caller, std::string payload, std::string requestId);
    // A reliable packet to `caller` alone, from the local participant when there is one.
    roomproto::DataPacket packetTo(const std::string &caller) const;
    kit::Task<> send(roomproto::DataPacket packet);

    std::shared_ptr<RpcServerManager *> _alive;
    Room &_room;
    std::map<std::string, Handler> _methods;
};

} // namespace roomwire
