/*
 * Builds RPC errors, converts them to and from the protocol message, and shortens their texts to
 * the payload limit. The limit is in UTF-8 bytes while QString counts UTF-16 units, so byteLength
 * works out the encoded size and truncateBytes searches for the longest prefix that fits.
 */
#include "roomwire/src/rpc/rpc_error.h"

#include "roomwire/src/support/logger.h"

namespace roomwire {

namespace {

const char *builtInMessage(int code) {
    switch (code) {
    case RpcError::kUnsupportedMethod:
        return "Method not supported at destination";
    case RpcError::kRecipientNotFound:
        return "Recipient not found";
    case RpcError::kRequestPayloadTooLarge:
        return "Request payload too large";
    case RpcError::kUnsupportedServer:
        return "RPC not supported by server";
    case RpcError::kUnsupportedVersion:
        return "Unsupported RPC version";
    case RpcError::kApplicationError:
        return "Application error in method handler";
    case RpcError::kConnectionTimeout:
        return "Connection timeout";
    case RpcError::kResponseTimeout:
        return "Response timeout";
    case RpcError::kRecipientDisconnected:
        return "Recipient disconnected";
    case RpcError::kResponsePayloadTooLarge:
        return "Response payload too large";
    case RpcError::kSendFailed:
        return "Failed to send";
    // Codes without a constant of their own still get a text.
    default:
        return "Unknown error";
    }
}

} // namespace

RpcError RpcError::builtIn(int code) { return RpcError(code, builtInMessage(code)); }

RpcError RpcError::fromProto(const roomproto::RpcError &proto) {
    return RpcError(int(proto.code()), proto.message(),
                    proto.has_data() ? std::optional<std::string>(proto.data()) : std::nullopt);
}

roomproto::RpcError RpcError::toProto() const {
    roomproto::RpcError proto;
    proto.set_code(std::uint32_t(_code));
    proto.set_message(message());
    // Written even when there is no data, so fromProto reads the field back as an empty string,
    // not as absent.
    proto.set_data(_data.value_or(""));
    return proto;
}

std::string RpcError::toString() const {
    return "RpcError(code: " + std::to_string(_code) + ", message: " + message() +
           ", data: " + (_data ? *_data : std::string("null")) + ")";
}

// Adds up the UTF-8 size without encoding the text. For example, an ASCII letter, U+00E9 and
// U+20AC give 1 + 2 + 3 = 6 bytes.
std::size_t byteLength(const QString &text) {
    std::size_t bytes = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < n &&
                   QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            // A surrogate pair is one character of four bytes, so its second unit is skipped. A
            // surrogate without its partner counts three below.
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

QString truncateBytes(const QString &text) {
    if (byteLength(text) <= kMaxRpcPayloadBytes) return text;
    qsizetype low = 0;
    qsizetype high = text.size();
    // The prefix of length low always fits, and the longest one that fits lies between low and
    // high.
    while (low < high) {
        // Rounded up so that each step makes progress: with low 4 and high 5, mid is 5, whereas
        // rounding down would give 4 and repeat forever.
        const qsizetype mid = low + (high - low + 1) / 2;
        if (byteLength(text.left(mid)) <= kMaxRpcPayloadBytes) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    QString prefix = text.left(low);
    // The cut may fall inside a surrogate pair; the leftover first half is dropped, which makes
    // the prefix one unit shorter.
    if (!prefix.isEmpty() && QChar::isHighSurrogate(prefix.back().unicode())) prefix.chop(1);
    return prefix;
}

// Message and data are cut separately, so each may use the full limit.
RpcError _truncateForWire(const RpcError &error) {
    const QString message = QString::fromStdString(error.message());
    const QString cutMessage = truncateBytes(message);
    std::optional<QString> data;
    std::optional<QString> cutData;
    if (error.data()) {
        data = QString::fromStdString(*error.data());
        cutData = truncateBytes(*data);
    }
    // Comparing sizes is enough, because truncateBytes returns either the whole text or a shorter
    // prefix.
    if (cutMessage.size() == message.size() && (!data || cutData->size() == data->size()))
        return error;
    logger().fine("RPC error fields truncated to fit v1 packet limit");
    return RpcError(error.code(), cutMessage.toStdString(),
                    cutData ? std::optional<std::string>(cutData->toStdString()) : std::nullopt);
}

} // namespace roomwire
