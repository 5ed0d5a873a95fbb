#pragma once

#include "kit/task.h"
#include "roomwire/src/data_stream/data_stream_reader.h"
#include "roomwire/src/data_stream/data_stream_types.h"
#include "roomwire/src/data_stream/text_stream_writer.h"
#include "roomwire/src/streamlib/stream_incoming.h"
#include "roomwire/src/streamlib/stream_outgoing.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace roomwire {

class Room;

// The room's side of the data-stream library (streamlib): received stream packets go to the
// library, the streams it opens go as readers to the handler of their topic, outgoing text
// streams are opened in it and its packets leave through the engine's reliable channel, one
// batch at a time, each packet after the channel's buffer is low.
//
// Owned by the room's data endpoints and destroyed before the room's engine; its coroutines
// check `_alive` after every wait. Everything runs on the event loop.
class NativeDataStreams {
public:
    using TextStreamHandler =
        std::function<void(std::shared_ptr<TextStreamReader> reader, std::string identity)>;
    using ByteStreamHandler =
        std::function<void(std::shared_ptr<ByteStreamReader> reader, std::string identity)>;

    static std::unique_ptr<NativeDataStreams> createDataStreams(Room &room);
    explicit NativeDataStreams(Room &room);
    ~NativeDataStreams();
    NativeDataStreams(const NativeDataStreams &) = delete;
    NativeDataStreams &operator=(const NativeDataStreams &) = delete;

    // A received stream header, chunk or trailer; ignored after disposal.
    void handleIncomingPacket(const roomproto::DataPacket &packet);
    // Replaces an earlier handler of the topic.
    TextStreamHandler registerTextStreamHandler(const std::string &topic,
                                                TextStreamHandler handler);
    // Fails with UnexpectedConnectionState "Engine disconnected" once the room, this object or
    // the engine is gone; with the mapped DataStreamError when the library refuses.
    kit::Task<std::shared_ptr<TextStreamWriter>> streamText(StreamTextOptions options);
    // Aborts the incoming streams of one participant.
    void closeStreamsFrom(const std::string &identity);
    // Drops the incoming side; the next packet makes a fresh one.
    void reset();
    // Releases everything, once.
    void dispose();
    bool isDisposed() const { return _disposed; }

private:
    using Alive = std::weak_ptr<NativeDataStreams *>;
    struct Feed;

    void _ensureOpen() const;
    kit::Task<> _pumpOutgoing(std::shared_ptr<streamlib::OutgoingPacketQueue> queue);
    kit::Task<> _send(std::vector<std::string> packets);
    void _incomingManager();
    kit::Task<> _pumpIncoming(std::shared_ptr<streamlib::IncomingStreamQueue> queue);
    kit::Task<> _pumpClosed(std::shared_ptr<streamlib::IncomingStreamQueue> queue);
    void _dispatchOpenedStream(streamlib::OpenedStream stream);
    std::shared_ptr<DataStreamController>
    _controllerFor(std::shared_ptr<streamlib::NativeReader> native,
                   std::shared_ptr<BaseStreamInfo> info);

    std::shared_ptr<NativeDataStreams *> _alive;
    Room &_room;
    std::shared_ptr<streamlib::RemoteParticipantRegistry> _registry;
    std::shared_ptr<streamlib::OutgoingStreamManager> _outgoingManager;
    std::shared_ptr<streamlib::OutgoingPacketQueue> _outgoingQueue;
    std::shared_ptr<streamlib::IncomingStreamManager> _incoming;
    std::shared_ptr<streamlib::IncomingStreamQueue> _incomingQueue;
    std::map<std::string, TextStreamHandler> _textStreamHandlers;
    std::map<std::string, ByteStreamHandler> _byteStreamHandlers;
    bool _disposed = false;
};

} // namespace roomwire
