#pragma once

#include "kit/task.h"
#include "roomwire/src/data_stream/data_stream_types.h"
#include "roomwire/src/streamlib/stream_outgoing.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace roomwire {

// An outgoing text stream. `write` and `close` are asynchronous; close waits for the writes in
// flight, and every call of it returns the same operation.
class TextStreamWriter : public std::enable_shared_from_this<TextStreamWriter> {
public:
    // `ensureOpen` throws while the room, the data streams or the engine are gone; `onClose`
    // releases the native writer and runs once, at the end of the close.
    TextStreamWriter(std::shared_ptr<streamlib::NativeTextWriter> native,
                     std::function<void()> ensureOpen, std::function<void()> onClose)
        : _native(std::move(native)), _ensureOpen(std::move(ensureOpen)),
          _onClose(std::move(onClose)) {}

    // Fails with AlreadyClosed "Stream writer is closed" once close was called.
    kit::Task<> write(std::string text);
    kit::Task<> close();

    const std::string &streamId() const { return _native->streamId(); }
    int writesInFlight() const { return _inFlight; }

private:
    kit::Task<> _close();
    kit::Task<> _closeWriter();

    std::shared_ptr<streamlib::NativeTextWriter> _native;
    std::function<void()> _ensureOpen;
    std::function<void()> _onClose;
    std::optional<kit::SharedFuture<>> _closing;
    int _inFlight = 0;
    std::optional<kit::Completer<>> _lastWrite;
};

} // namespace roomwire
