/*
 * Both operations empty the recorded audio and leave no completer behind; dispose awaits reset and
 * adds only a log line.
 */
#include "roomwire/src/core/pre_connect_audio_buffer.h"

#include "roomwire/src/support/logger.h"

namespace roomwire {

kit::Task<> PreConnectAudioBuffer::reset() {
    _buffer.clear();
    _sent.reset();
    logger().info("[Preconnect audio] reset");
    co_return;
}

kit::Task<> PreConnectAudioBuffer::dispose() {
    kit::Task<> resetting = reset();
    co_await std::move(resetting);
    logger().info("[Preconnect audio] disposed");
}

} // namespace roomwire
