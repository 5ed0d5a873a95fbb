#pragma once

#include "kit/task.h"
#include "roomwire/src/data_stream/data_stream_reader.h"
#include "roomwire/src/rpc/rpc_error.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace roomwire {

// Receives the acknowledgements and responses of this client's own calls. The room places no
// calls, so its table of pending calls stays empty and every acknowledgement or response that
// arrives is logged and dropped.
class RpcClientManager {
public:
    void handleIncomingRpcAck(const std::string &requestId);
    // Exactly one of `payload` and `error` is set.
    void handleIncomingRpcResponse(const std::string &requestId, std::optional<std::string> payload,
                                   std::optional<RpcError> error);
    // The stream is left unread.
    void handleIncomingV2ResponseStream(std::shared_ptr<TextStreamReader> reader,
                                        const std::string &sender);
    // Pending calls to `identity` fail with 1503.
    void onParticipantDisconnected(const std::string &identity);
    // Every pending call fails with 1501 and the table is cleared.
    void dispose();

private:
    struct _PendingRpc {
        std::string destination;
        kit::Completer<std::string> result;
    };
    std::map<std::string, _PendingRpc> _pending;
};

} // namespace roomwire
