// The chunk feed: turns a native reader into a reader's stream of DataStream.Chunk messages,
// pulling from the library only while the listener accepts data.

#include "roomwire/src/data_stream/native_data_streams.h"

namespace roomwire {

struct NativeDataStreams::Feed : std::enable_shared_from_this<Feed> {
    std::shared_ptr<streamlib::NativeReader> native;
    std::shared_ptr<BaseStreamInfo> info;
    std::weak_ptr<DataStreamController> controller;
    std::uint64_t chunkIndex = 0;
    bool pumping = false;
    bool cancelled = false;
    bool disposed = false;

    ~Feed() { disposeOnce(); }

    // Releases the native reader exactly once, whichever of cancel, end or failure comes first.
    void disposeOnce() {
        if (disposed) return;
        disposed = true;
        native->release();
    }

    void onCancel() {
        cancelled = true;
        if (!disposed) native->close();
        if (!pumping) disposeOnce();
    }

    kit::Task<> pump() {
        if (pumping) co_return;
        auto self = shared_from_this();
        pumping = true;
        bool ended = false;
        std::exception_ptr failure;
        try {
            while (!cancelled) {
                {
                    const auto c = controller.lock();
                    if (!c || c->isClosed() || c->isPaused()) break;
                }
                kit::Task<std::optional<std::string>> next = native->next();
                std::optional<std::string> piece = co_await std::move(next);
                if (!piece) {
                    // Opened attributes, overwritten by what the library holds now: the
                    // trailer's among them.
                    StreamAttributes merged = info->attributes;
                    for (const auto &[k, v] : native->info().attributes)
                        merged[k] = v;
                    info->attributes = std::move(merged);
                    ended = true;
                    break;
                }
                const auto c = controller.lock();
                if (cancelled || !c || c->isClosed()) break;
                roomproto::DataStream_Chunk chunk;
                chunk.set_stream_id(info->id);
                chunk.set_chunk_index(chunkIndex++);
                chunk.set_content(std::move(*piece));
                c->add(std::move(chunk));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        const auto c = controller.lock();
        if (failure) {
            if (c) {
                if (isA<streamlib::StreamError>(failure)) {
                    if (!cancelled) c->error(mapStreamError(failure));
                } else {
                    c->error(std::make_exception_ptr(
                        DataStreamError(DataStreamErrorReason::AbnormalEnd,
                                        "Data stream failed: " + kit::describe(failure))));
                }
                c->close();
            }
            disposeOnce();
        } else if (cancelled || ended) {
            // A stream that ended while paused still closes: its done waits in the controller
            // until the listener resumes.
            if (c) c->close();
            disposeOnce();
        }
        pumping = false;
    }

private:
    template <class X> static bool isA(const std::exception_ptr &e) {
        try {
            std::rethrow_exception(e);
        } catch (const X &) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

std::shared_ptr<DataStreamController>
NativeDataStreams::_controllerFor(std::shared_ptr<streamlib::NativeReader> native,
                                  std::shared_ptr<BaseStreamInfo> info) {
    auto controller = std::make_shared<DataStreamController>();
    auto feed = std::make_shared<Feed>();
    feed->native = std::move(native);
    feed->info = std::move(info);
    feed->controller = controller;
    // The controller owns the feed through these; the feed only looks at the controller.
    controller->onListen = [feed] { kit::launch(feed->pump(), "chunk feed"); };
    controller->onResume = [feed] { kit::launch(feed->pump(), "chunk feed"); };
    controller->onCancel = [feed] { feed->onCancel(); };
    return controller;
}

} // namespace roomwire
