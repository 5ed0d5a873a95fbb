#pragma once

#include "kit/task.h"
#include "roomwire/src/data_stream/data_stream_controller.h"
#include "roomwire/src/data_stream/data_stream_types.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace roomwire {

// A reader of one incoming stream: a single-subscription stream of chunks.
//
// Length rule: a chunk that takes the received content past the announced size (or, when the
// sender announced none, past streamlib::kMaxStreamBytes) is not passed on. The listener gets a
// DataStreamError LengthExceeded instead, the failure is logged at WARNING and the stream is
// cancelled, which releases it in the library.
class BaseStreamReader : public std::enable_shared_from_this<BaseStreamReader> {
public:
    BaseStreamReader(std::shared_ptr<DataStreamController> controller, std::uint64_t totalSize)
        : _controller(std::move(controller)), _totalSize(totalSize) {}
    virtual ~BaseStreamReader() = default;

    // A second call returns the first subscription unchanged.
    std::shared_ptr<ChunkSubscription> listen(ChunkListener listener);

    std::uint64_t totalSize() const { return _totalSize; }
    std::uint64_t bytesReceived() const { return _bytesReceived; }
    const std::shared_ptr<DataStreamController> &controller() const { return _controller; }

private:
    std::shared_ptr<DataStreamController> _controller;
    std::uint64_t _totalSize;
    std::uint64_t _bytesReceived = 0;
};

class TextStreamReader : public BaseStreamReader {
public:
    TextStreamReader(std::shared_ptr<DataStreamController> controller,
                     std::shared_ptr<TextStreamInfo> info, std::uint64_t totalSize)
        : BaseStreamReader(std::move(controller), totalSize), _info(std::move(info)) {}

    // After the last chunk, the attributes include the trailer's.
    const TextStreamInfo &info() const { return *_info; }

    // The whole text, UTF-8. Each chunk is decoded on its own with a strict decoder; a chunk
    // that does not decode fails the read with DecodeFailed. With `maxBytes`, content beyond it
    // fails the read with LengthExceeded. The subscription is cancelled when the read ends.
    kit::Task<std::string> readAll(std::optional<std::uint64_t> maxBytes = std::nullopt);

private:
    std::shared_ptr<TextStreamInfo> _info;
};

class ByteStreamReader : public BaseStreamReader {
public:
    ByteStreamReader(std::shared_ptr<DataStreamController> controller,
                     std::shared_ptr<ByteStreamInfo> info, std::uint64_t totalSize)
        : BaseStreamReader(std::move(controller), totalSize), _info(std::move(info)) {}
    const ByteStreamInfo &info() const { return *_info; }

private:
    std::shared_ptr<ByteStreamInfo> _info;
};

} // namespace roomwire
