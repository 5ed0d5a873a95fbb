/*
 * Turns incoming stream packets into readers that a consumer pulls from. Packets go through the
 * reassembler, whose events apply carries out in order: it creates a reader and queues it as
 * opened, feeds it content, and on an end or failure lets go of it and queues the closing. A
 * reader buffers pieces until next takes them and keeps its final state beside them, so its holder
 * can still drain it after the manager has dropped it.
 */
#include "roomwire/src/streamlib/stream_incoming.h"

#include <algorithm>

namespace roomwire::streamlib {

// Each turn of the loop tests the state afresh after a wake. Held pieces come before the error or
// the end, so content that arrived ahead of a failure is still read; close overrides both. There
// is room for one waiter, so a call must finish before the next begins, and the reader must be
// kept alive meanwhile.
kit::Task<std::optional<std::string>> NativeReader::next() {
    for (;;) {
        if (_closed)
            throw StreamError(StreamErrorKind::alreadyClosed, "stream " + _key.id + " is closed");
        if (!_pending.empty()) {
            std::optional<std::string> piece(std::move(_pending.front()));
            _pending.pop_front();
            co_return piece;
        }
        if (_error) throw *_error;
        if (_ended) co_return std::nullopt;
        kit::Completer<> waiter;
        _waiter = waiter;
        co_await waiter;
    }
}

void NativeReader::close() {
    _closed = true;
    _pending.clear();
    wake();
}

void NativeReader::deliver(std::string bytes) {
    if (_closed) return;
    _pending.push_back(std::move(bytes));
    wake();
}

void NativeReader::end(Attributes merged) {
    _info.attributes = std::move(merged);
    _ended = true;
    wake();
}

void NativeReader::failWith(StreamError error) {
    _error = std::move(error);
    wake();
}

void NativeReader::wake() {
    if (!_waiter) return;
    kit::Completer<> waiter = std::move(*_waiter);
    // Cleared before completing, so that a resumed next can store a new waiter without having it
    // wiped.
    _waiter.reset();
    waiter.complete();
}

std::pair<std::shared_ptr<IncomingStreamManager>, std::shared_ptr<IncomingStreamQueue>>
IncomingStreamManager::make() {
    auto queue = std::make_shared<IncomingStreamQueue>();
    return {std::make_shared<IncomingStreamManager>(queue), queue};
}

void IncomingStreamManager::handlePacket(std::string_view serialisedPacket,
                                         roomproto::Encryption_Type encryption) {
    if (_released) return;
    apply(_reassembler.feed(serialisedPacket, encryption, kit::Clock::I().monotonic()));
    watchIdle();
}

void IncomingStreamManager::watchIdle() {
    const std::optional<std::int64_t> at = _reassembler.nextIdleAt();
    if (_released || !at) {
        _idleTimer.reset();
        return;
    }
    // An armed timer is left alone even when activity has moved the moment on. Armed at 0 for
    // 30,000 with a chunk at 10,000, it fires at 30,000, finds that stream not yet idle, and
    // watchIdle then waits the remaining 10,000 ms.
    if (_idleTimer && _idleTimer->isActive()) return;
    const std::int64_t wait = std::max<std::int64_t>(0, *at - kit::Clock::I().monotonic());
    // What the expiry delivers may end the streams' owner, and this manager with it.
    _idleTimer = kit::Clock::I().oneShot(wait, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->_released) return;
        self->apply(self->_reassembler.expireIdle(kit::Clock::I().monotonic()));
        self->watchIdle();
    });
}

void IncomingStreamManager::abortFrom(const std::string &identity) {
    if (_released) return;
    apply(_reassembler.abortFrom(identity));
}

void IncomingStreamManager::abortAll() {
    if (_released) return;
    apply(_reassembler.abortAll());
}

void IncomingStreamManager::release() {
    if (_released) return;
    abortAll();
    // Set only after abortAll, which does nothing once the flag is up.
    _released = true;
    _idleTimer.reset();
}

void IncomingStreamManager::apply(std::vector<ReassemblyEvent> events) {
    for (auto &event : events) {
        if (auto *opened = std::get_if<StreamOpened>(&event)) {
            const bool text = opened->info.isText;
            auto reader = std::make_shared<NativeReader>(opened->key, std::move(opened->info));
            // Stored at once because later events of the same batch look the reader up by this
            // key.
            _readers[opened->key] = reader;
            OpenedStream stream{opened->key.identity, text ? reader : nullptr,
                                text ? nullptr : reader};
            _queue->_opened.push(std::move(stream));
        } else if (auto *content = std::get_if<StreamContent>(&event)) {
            if (auto it = _readers.find(content->key); it != _readers.end())
                it->second->deliver(std::move(content->bytes));
        } else if (auto *ended = std::get_if<StreamEnded>(&event)) {
            if (auto it = _readers.find(ended->key); it != _readers.end()) {
                it->second->end(std::move(ended->attributes));
                _readers.erase(it);
            }
            _queue->_closed.push(ClosedStream{ended->key, std::nullopt});
        } else if (auto *failed = std::get_if<StreamFailed>(&event)) {
            if (auto it = _readers.find(failed->key); it != _readers.end()) {
                // Copied here because the queue entry below takes the original.
                it->second->failWith(failed->error);
                _readers.erase(it);
            }
            _queue->_closed.push(ClosedStream{failed->key, std::move(failed->error)});
        } else if (auto *ignored = std::get_if<PacketIgnored>(&event)) {
            _ignored.push_back(std::move(ignored->why));
        }
    }
}

} // namespace roomwire::streamlib
