/*
 * Writes text to an outgoing stream and closes it after the writes already begun. A write counts
 * itself in _inFlight while its native write runs; the one that brings the count to zero completes
 * _lastWrite, on which a waiting _close is suspended. _closeWriter then ends the native stream,
 * and _onClose runs whether or not that failed.
 */
#include "roomwire/src/data_stream/text_stream_writer.h"

namespace roomwire {

kit::Task<> TextStreamWriter::write(std::string text) {
    if (_closing)
        throw DataStreamError(DataStreamErrorReason::AlreadyClosed, "Stream writer is closed");
    auto self = shared_from_this();
    ++_inFlight;
    std::exception_ptr failure;
    try {
        _ensureOpen();
        kit::Task<> writing = _native->write(std::move(text));
        co_await std::move(writing);
    } catch (...) {
        // Kept for now, so that the count below drops for a failed write too; otherwise close
        // would go on waiting for it.
        failure = mapStreamError(std::current_exception());
    }
    if (--_inFlight == 0 && _lastWrite) {
        kit::Completer<> last = std::move(*_lastWrite);
        _lastWrite.reset();
        last.complete();
    }
    if (failure) std::rethrow_exception(failure);
}

kit::Task<> TextStreamWriter::close() {
    if (!_closing) _closing.emplace(_close());
    return _closing->get();
}

kit::Task<> TextStreamWriter::_close() {
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        if (_inFlight > 0) {
            kit::Completer<> last;
            _lastWrite = last;
            co_await last;
        }
        kit::Task<> closing = _closeWriter();
        co_await std::move(closing);
    } catch (...) {
        failure = std::current_exception();
    }
    _onClose();
    if (failure) std::rethrow_exception(failure);
}

kit::Task<> TextStreamWriter::_closeWriter() {
    std::exception_ptr failure;
    try {
        kit::Task<> closing = _native->close();
        co_await std::move(closing);
    } catch (...) {
        failure = mapStreamError(std::current_exception());
    }
    if (!failure) co_return;
    try {
        // Rethrown only to sort it by type: a DataStreamError is dropped if _ensureOpen throws as
        // well, and passed on otherwise.
        std::rethrow_exception(failure);
    } catch (const DataStreamError &) {
        // The room, the data streams or the engine went away under the close: nothing is left
        // to end the stream for.
        try {
            _ensureOpen();
        } catch (...) {
            co_return;
        }
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

} // namespace roomwire
