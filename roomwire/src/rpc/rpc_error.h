#pragma once

#include "kit/errors.h"
#include "roomwire/src/proto/data_packet.pb.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>

namespace roomwire {

// The limit of RPC texts on the v1 wire: UTF-16 code units of a response payload, UTF-8 bytes of
// an error's message and data, and UTF-8 bytes of a v2 request read whole.
constexpr std::size_t kMaxRpcPayloadBytes = 15'360;

// The error of a remote procedure call, as sent and received. Text form:
// "RpcError(code: <code>, message: <message>, data: <data or null>)".
class RpcError : public kit::Exception {
public:
    static constexpr int kUnsupportedMethod = 1400;
    static constexpr int kRecipientNotFound = 1401;
    static constexpr int kRequestPayloadTooLarge = 1402;
    static constexpr int kUnsupportedServer = 1403;
    static constexpr int kUnsupportedVersion = 1404;
    static constexpr int kApplicationError = 1500;
    static constexpr int kConnectionTimeout = 1501;
    static constexpr int kResponseTimeout = 1502;
    static constexpr int kRecipientDisconnected = 1503;
    static constexpr int kResponsePayloadTooLarge = 1504;
    static constexpr int kSendFailed = 1505;

    RpcError(int code, std::string message, std::optional<std::string> data = std::nullopt)
        : kit::Exception(std::move(message)), _code(code), _data(std::move(data)) {}

    // The code with its message from the table ("Unknown error" outside it), no data.
    static RpcError builtIn(int code);
    static RpcError fromProto(const roomproto::RpcError &proto);
    // An absent data is written as "".
    roomproto::RpcError toProto() const;

    int code() const { return _code; }
    const std::optional<std::string> &data() const { return _data; }
    std::string typeName() const override { return "RpcError"; }
    std::string toString() const override;

private:
    int _code;
    std::optional<std::string> _data;
};

// The UTF-8 length of UTF-16 text; a lone surrogate counts as the 3 bytes of U+FFFD.
std::size_t byteLength(const QString &text);
// `text` when its UTF-8 form fits kMaxRpcPayloadBytes, else its longest prefix (in UTF-16 code
// units) that fits, never ending in half a surrogate pair.
QString truncateBytes(const QString &text);
// Both fields cut with truncateBytes; `error` itself when neither got shorter.
RpcError _truncateForWire(const RpcError &error);

} // namespace roomwire
