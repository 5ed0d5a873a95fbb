#pragma once

#include "kit/clock.h"
#include "kit/task.h"
#include "roomwire/src/streamlib/async_queue.h"
#include "roomwire/src/streamlib/stream_reassembler.h"

#include <deque>
#include <memory>
#include <utility>

namespace roomwire::streamlib {

class IncomingStreamManager;

// One incoming stream as its reader sees it. Content waits here until pulled with `next`; the
// caps of stream_lib.h bound it.
class NativeReader {
public:
    NativeReader(StreamKey key, StreamInfo info) : _key(std::move(key)), _info(std::move(info)) {}

    // The header's info; after the end its attributes are the merged ones.
    const StreamInfo &info() const { return _info; }
    const std::string &identity() const { return _key.identity; }
    // The next piece of content (UTF-8 text for a text stream, bytes otherwise, as received),
    // none at the end. Fails with the stream's StreamError, or `alreadyClosed` after `close`.
    kit::Task<std::optional<std::string>> next();
    // Stops reading: held content is dropped and what still arrives is discarded.
    void close();
    // The reader is no longer used; same as `close` for the holder.
    void release() { close(); }
    bool isClosed() const { return _closed; }

private:
    friend class IncomingStreamManager;
    void deliver(std::string bytes);
    void end(Attributes merged);
    void failWith(StreamError error);
    void wake();

    StreamKey _key;
    StreamInfo _info;
    std::deque<std::string> _pending;
    bool _ended = false;
    bool _closed = false;
    std::optional<StreamError> _error;
    std::optional<kit::Completer<>> _waiter;
};

struct OpenedStream {
    std::string identity;
    // Exactly one is set.
    std::shared_ptr<NativeReader> textReader;
    std::shared_ptr<NativeReader> byteReader;
};

struct ClosedStream {
    StreamKey key;
    std::optional<StreamError> error;
};

// The queues of the incoming side: streams as they open, and as they end or fail.
class IncomingStreamQueue {
public:
    kit::Task<std::optional<OpenedStream>> nextOpened() { return _opened.next(); }
    kit::Task<std::optional<ClosedStream>> nextClosed() { return _closed.next(); }
    void close() {
        _opened.close();
        _closed.close();
    }

private:
    friend class IncomingStreamManager;
    AsyncQueue<OpenedStream> _opened;
    AsyncQueue<ClosedStream> _closed;
};

// Takes received stream packets, reassembles them (StreamReassembler) and hands out readers.
// Streams that turn idle are dropped on a timer of kit::Clock while any is open (for a manager
// made by `make`: the timer keeps it alive while it delivers).
class IncomingStreamManager : public std::enable_shared_from_this<IncomingStreamManager> {
public:
    static std::pair<std::shared_ptr<IncomingStreamManager>, std::shared_ptr<IncomingStreamQueue>>
    make();

    explicit IncomingStreamManager(std::shared_ptr<IncomingStreamQueue> queue)
        : _queue(std::move(queue)) {}

    void handlePacket(std::string_view serialisedPacket, roomproto::Encryption_Type encryption);
    void abortFrom(const std::string &identity);
    void abortAll();
    // Aborts what is open and ignores every later call.
    void release();

    // Why the last packets were ignored, for the caller's log; cleared by `takeIgnored`.
    std::vector<std::string> takeIgnored() { return std::exchange(_ignored, {}); }

private:
    void apply(std::vector<ReassemblyEvent> events);
    // Runs the idle timer while a stream is open; it fires no later than the first one turns
    // idle (activity only moves that moment later, so an armed timer never fires too late).
    void watchIdle();

    std::shared_ptr<IncomingStreamQueue> _queue;
    StreamReassembler _reassembler;
    kit::TimerPtr _idleTimer;
    std::map<StreamKey, std::shared_ptr<NativeReader>> _readers;
    std::vector<std::string> _ignored;
    bool _released = false;
};

} // namespace roomwire::streamlib
