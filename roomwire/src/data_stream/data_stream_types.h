#pragma once

#include "kit/errors.h"
#include "roomwire/src/streamlib/stream_lib.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace roomwire {

using StreamAttributes = std::map<std::string, std::string>;

struct BaseStreamInfo {
    std::string id;
    std::string mimeType;
    std::string topic;
    std::int64_t timestamp = 0;
    // The total length the sender announced, 0 when it announced none.
    std::uint64_t size = 0;
    StreamAttributes attributes;
};

// "TextStreamInfo(id: …, mimeType: …, topic: …, timestamp: …, size: …, attributes: …)"
struct TextStreamInfo : BaseStreamInfo {
    std::string toString() const;
};

// "ByteStreamInfo(name: …, id: …, …)"
struct ByteStreamInfo : BaseStreamInfo {
    std::string name;
    std::string toString() const;
};

struct StreamTextOptions {
    std::string topic;
    std::vector<std::string> destinationIdentities;
    std::optional<std::string> streamId;
    std::optional<int> version;
    std::vector<std::string> attachedStreamIds;
    std::optional<std::string> replyToStreamId;
    std::optional<std::uint64_t> totalSize;
    std::optional<std::string> type;
    bool generated = false;
    StreamAttributes attributes;
    std::string toString() const;
};

enum class DataStreamErrorReason {
    AbnormalEnd,
    AlreadyClosed,
    DecodeFailed,
    EncryptionTypeMismatch,
    Incomplete,
    LengthExceeded,
};

// "DataStreamErrorReason.<name>"
std::string toString(DataStreamErrorReason reason);

// "DataStreamError: DataStreamErrorReason.<name>, <message>"
class DataStreamError : public kit::Exception {
public:
    DataStreamError(DataStreamErrorReason reason, std::string message)
        : kit::Exception(std::move(message)), _reason(reason) {}
    DataStreamErrorReason reason() const { return _reason; }
    std::string typeName() const override { return "DataStreamError"; }
    std::string toString() const override;

private:
    DataStreamErrorReason _reason;
};

// The library's error as the room client reports it.
DataStreamError toLKError(const streamlib::StreamError &error);

// Runs `fn`; a library StreamError it throws comes out as the mapped DataStreamError.
template <class F> decltype(auto) mapStreamErrors(F &&fn) {
    try {
        return fn();
    } catch (const streamlib::StreamError &e) {
        throw toLKError(e);
    }
}

// The mapped error when `error` is a library StreamError, else `error` itself.
std::exception_ptr mapStreamError(std::exception_ptr error);

} // namespace roomwire
