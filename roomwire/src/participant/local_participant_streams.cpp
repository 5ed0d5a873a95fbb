// The local participant's outgoing data streams.

#include "roomwire/src/data_stream/native_data_streams.h"
#include "roomwire/src/participant/local_participant.h"
#include "roomwire/src/support/exceptions.h"

namespace roomwire {

// Looks the streams up anew on each call and hands the options over to them. As this is a
// coroutine, the exception for a room without streams reaches the caller when it awaits the task.
kit::Task<std::shared_ptr<TextStreamWriter>>
LocalParticipant::streamText(StreamTextOptions options) {
    NativeDataStreams *streams = room().dataStreams();
    if (!streams) throw UnexpectedConnectionState("Engine disconnected");
    kit::Task<std::shared_ptr<TextStreamWriter>> opening = streams->streamText(std::move(options));
    std::shared_ptr<TextStreamWriter> writer = co_await std::move(opening);
    co_return writer;
}

} // namespace roomwire
