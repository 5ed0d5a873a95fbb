/*
 * Serves incoming remote procedure calls and sends their answers. Requests arrive through two
 * entry points, one for packets and one for text streams; both acknowledge and then meet in
 * _dispatch, which runs the registered handler and hands its result or error to _sendResponse.
 * That step picks the carrier: a packet for errors and v1 results, a text stream for v2 results.
 * These coroutines can outlast the manager, so those that use it after a wait hold a weak copy of
 * _alive and test it first.
 */
#include "roomwire/src/rpc/rpc_server_manager.h"

#include "roomwire/src/core/room.h"
#include "roomwire/src/data_stream/text_stream_writer.h"
#include "roomwire/src/participant/local_participant.h"
#include "roomwire/src/support/logger.h"

#include <charconv>

namespace roomwire {

namespace {

constexpr const char *kIdAttribute = "lk.rpc_request_id";
constexpr const char *kMethodAttribute = "lk.rpc_request_method";
constexpr const char *kTimeoutAttribute = "lk.rpc_request_response_timeout_ms";
constexpr const char *kVersionAttribute = "lk.rpc_request_version";

// Decimal text; anything else is 0.
std::int64_t parseTimeout(const std::string &text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is compared as well:
    // "15000" gives 15000, while "15000ms", an empty text and a number beyond 64 bits give 0. A
    // minus sign is accepted, so "-5" gives -5.
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

} // namespace

// This object is the token's only owner, so weak copies expire with the manager; the pointer
// inside is never read.
RpcServerManager::RpcServerManager(Room &room)
    : _alive(std::make_shared<RpcServerManager *>(this)), _room(room) {}

// Members are destroyed in reverse order of declaration, which would leave _alive for last.
// Resetting it here makes the weak copies expire before _methods goes.
RpcServerManager::~RpcServerManager() { _alive.reset(); }

// A second registration under the same name replaces the first. Calls already running keep the
// handler they started with, since _dispatch works on a copy.
void RpcServerManager::registerMethod(const std::string &method, Handler handler) {
    _methods[method] = std::move(handler);
}

roomproto::DataPacket RpcServerManager::packetTo(const std::string &caller) const {
    roomproto::DataPacket packet;
    packet.add_destination_identities(caller);
    packet.set_kind(roomproto::DataPacket_Kind_RELIABLE);
    if (const auto &local = _room.localParticipant())
        packet.set_participant_identity(local->identity());
    return packet;
}

kit::Task<> RpcServerManager::send(roomproto::DataPacket packet) {
    kit::Task<> sending = _room.engine().sendDataPacket(std::move(packet));
    co_await std::move(sending);
}

kit::Task<> RpcServerManager::_publishAck(std::string caller, std::string requestId) {
    roomproto::DataPacket packet = packetTo(caller);
    packet.mutable_rpc_ack()->set_request_id(requestId);
    kit::Task<> sending = send(std::move(packet));
    co_await std::move(sending);
}

// Acknowledges before looking at the version, so a request with an unsupported one gets the
// acknowledgement and then error 1404. The strings are taken by value because a coroutine keeps
// such parameters in its own frame, where they survive each wait.
kit::Task<> RpcServerManager::handleIncomingV1Request(std::string caller, std::string requestId,
                                                      std::string method,
                                                      std::int64_t responseTimeoutMs,
                                                      std::uint32_t version, std::string payload) {
    Alive alive = _alive;
    kit::Task<> acking = _publishAck(caller, requestId);
    co_await std::move(acking);
    // The manager may have been destroyed during the wait; _dispatch and _sendResponse use its
    // members and must not be started then.
    if (alive.expired()) co_return;
    if (version == 1) {
        kit::Task<> dispatching =
            _dispatch(caller, false, method, requestId, std::move(payload), responseTimeoutMs);
        co_await std::move(dispatching);
        co_return;
    }
    kit::Task<> answering = _sendResponse(
        caller, false, RpcError::builtIn(RpcError::kUnsupportedVersion), requestId, std::nullopt);
    co_await std::move(answering);
}

// Checks the attributes before sending anything: a stream that lacks one of the four, or whose
// version is not "2", gets neither acknowledgement nor error. The acknowledgement goes out before
// the body is read, so a long body does not delay it.
kit::Task<>
RpcServerManager::handleIncomingV2RequestStream(std::shared_ptr<TextStreamReader> reader,
                                                std::string caller) {
    Alive alive = _alive;
    const StreamAttributes &attributes = reader->info().attributes;
    const auto get = [&](const char *key) -> std::optional<std::string> {
        const auto it = attributes.find(key);
        if (it == attributes.end()) return std::nullopt;
        return it->second;
    };
    const auto requestId = get(kIdAttribute);
    const auto method = get(kMethodAttribute);
    const auto timeout = get(kTimeoutAttribute);
    const auto version = get(kVersionAttribute);
    if (!requestId || !method || !timeout || !version) {
        logger().warning("v2 RPC request stream missing required attribute(s); ignoring");
        co_return;
    }
    if (*version != "2") {
        logger().warning("v2 RPC request stream has unexpected version \"" + *version +
                         "\"; ignoring");
        co_return;
    }
    const std::int64_t responseTimeoutMs = parseTimeout(*timeout);
    kit::Task<> acking = _publishAck(caller, *requestId);
    co_await std::move(acking);
    if (alive.expired()) co_return;
    std::string payload;
    try {
        // Read whole, so capped: a caller cannot make this client hold more than the v1 limit.
        kit::Task<std::string> reading = reader->readAll(kMaxRpcPayloadBytes);
        std::string all = co_await std::move(reading);
        payload = std::move(all);
    } catch (...) {
        logger().warning("v2 RPC request " + *requestId +
                             " could not be read: " + kit::describe(std::current_exception()),
                         std::current_exception());
        co_return;
    }
    if (alive.expired()) co_return;
    kit::Task<> dispatching =
        _dispatch(caller, true, *method, *requestId, std::move(payload), responseTimeoutMs);
    co_await std::move(dispatching);
}

kit::Task<> RpcServerManager::_dispatch(std::string caller, bool isV2, std::string method,
                                        std::string requestId, std::string payload,
                                        std::int64_t responseTimeoutMs) {
    Alive alive = _alive;
    const auto found = _methods.find(method);
    if (found == _methods.end()) {
        kit::Task<> answering = _sendResponse(
            caller, isV2, RpcError::builtIn(RpcError::kUnsupportedMethod), requestId, std::nullopt);
        co_await std::move(answering);
        co_return;
    }
    // The time-out is the caller's to enforce: the answer leaves whenever the handler ends.
    Handler handler = found->second;
    // co_await is not allowed inside a catch block, so the outcome is kept in these two and sent
    // after the try. Exactly one of them is set by then; an empty result still counts as a
    // response.
    std::optional<RpcError> error;
    std::optional<std::string> response;
    try {
        kit::Task<std::string> handling =
            handler(RpcInvocationData{requestId, caller, std::move(payload), responseTimeoutMs});
        std::string result = co_await std::move(handling);
        response = std::move(result);
    } catch (const RpcError &e) {
        // This catch must stay ahead of the general one, which would replace the handler's own
        // code with 1500.
        error = e;
    } catch (...) {
        const std::string text = kit::describe(std::current_exception());
        logger().warning("Uncaught error returned by RPC handler for " + method +
                             ". Returning RpcError.applicationError instead. " + text,
                         std::current_exception());
        error = RpcError(RpcError::kApplicationError, text);
    }
    if (alive.expired()) co_return;
    kit::Task<> answering =
        _sendResponse(caller, isV2, std::move(error), requestId, std::move(response));
    co_await std::move(answering);
    logger().fine("RPC request " + method + " handled");
}

kit::Task<> RpcServerManager::_sendResponse(std::string caller, bool isV2,
                                            std::optional<RpcError> error, std::string requestId,
                                            std::optional<std::string> payload) {
    // Errors travel in the v1 packet for both kinds of caller; isV2 matters only for a result.
    if (error) {
        kit::Task<> sending =
            _publishV1Response(caller, requestId, _truncateForWire(*error), std::nullopt);
        co_await std::move(sending);
        co_return;
    }
    std::string text = payload.value_or("");
    if (isV2) {
        kit::Task<> sending = _publishV2Response(caller, std::move(text), requestId);
        co_await std::move(sending);
        co_return;
    }
    // The limit counts UTF-16 code units, not bytes: 15,000 euro signs pass although they take
    // 45,000 bytes of UTF-8, while 8,000 emoji stored as surrogate pairs need 16,000 units and
    // become error 1504. A v2 result has already left above and is not measured.
    if (std::size_t(QString::fromStdString(text).size()) <= kMaxRpcPayloadBytes) {
        kit::Task<> sending = _publishV1Response(caller, requestId, std::nullopt, std::move(text));
        co_await std::move(sending);
        co_return;
    }
    logger().warning("RPC response payload too large for v1 caller; converting to error");
    kit::Task<> sending = _publishV1Response(
        caller, requestId, RpcError::builtIn(RpcError::kResponsePayloadTooLarge), std::nullopt);
    co_await std::move(sending);
}

kit::Task<> RpcServerManager::_publishV1Response(std::string caller, std::string requestId,
                                                 std::optional<RpcError> error,
                                                 std::optional<std::string> payload) {
    roomproto::DataPacket packet = packetTo(caller);
    auto *response = packet.mutable_rpc_response();
    response->set_request_id(requestId);
    // The error wins if both are given; with neither, an empty payload is sent.
    if (error) {
        *response->mutable_error() = error->toProto();
    } else {
        response->set_payload(payload.value_or(""));
    }
    kit::Task<> sending = send(std::move(packet));
    co_await std::move(sending);
}

// Uses no member after its first wait, so it needs no weak copy of _alive; the local shared_ptr
// holds the participant until the stream is closed.
kit::Task<> RpcServerManager::_publishV2Response(std::string caller, std::string payload,
                                                 std::string requestId) {
    const std::shared_ptr<LocalParticipant> local = _room.localParticipant();
    if (!local) {
        logger().warning("Cannot send v2 RPC response: no local participant");
        co_return;
    }
    StreamTextOptions options;
    options.topic = kResponseTopic;
    options.destinationIdentities = {caller};
    options.attributes = {{kIdAttribute, requestId}};
    kit::Task<std::shared_ptr<TextStreamWriter>> opening = local->streamText(options);
    std::shared_ptr<TextStreamWriter> writer = co_await std::move(opening);
    kit::Task<> writing = writer->write(std::move(payload));
    co_await std::move(writing);
    kit::Task<> closing = writer->close();
    co_await std::move(closing);
}

} // namespace roomwire
