#pragma once

#include "kit/task.h"
#include "roomwire/src/support/byte_ring_buffer.h"

#include <cstddef>
#include <optional>

namespace roomwire {

// Microphone audio recorded before the room has connected, to be sent once it has. Nothing in
// this program records into it (pre-connect audio is off in the publish options); the room only
// resets and disposes it.
class PreConnectAudioBuffer {
public:
    static constexpr std::size_t kCapacityBytes = 10 * 1024 * 1024;

    kit::Task<> reset();
    kit::Task<> dispose();
    std::size_t bufferedBytes() const { return _buffer.length(); }

private:
    ByteRingBuffer _buffer;
    // Completed when the recorded audio has been sent; replaced on every reset.
    std::optional<kit::Completer<>> _sent;
};

} // namespace roomwire
