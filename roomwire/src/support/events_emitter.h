#pragma once

#include "roomwire/src/support/events_listenable.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <concepts>
#include <memory>

namespace roomwire {

template <class T> class EventsListener;

// Owns the broadcast stream of one family of events. Disposing it closes the stream (events
// already emitted still reach the subscriptions that exist), then cancels its own subscriptions.
template <class T> class EventsEmitter : public EventsListenable<T> {
public:
    using EventPtr = typename EventsListenable<T>::EventPtr;

    EventsEmitter() : EventsListenable<T>(false) {
        this->addDisposeFunc([this] { return closeStream(); });
    }

    // Returns before any handler has run. On a disposed emitter it only logs a warning.
    void emit(EventPtr event) {
        if (this->isDisposed()) {
            logger().warning("failed to emit event " + event->toString() +
                             " on a disposed emitter");
            return;
        }
        logger().finest([&] {
            const bool internal = dynamic_cast<const InternalEvent *>(event.get()) != nullptr;
            return "[" + objectId(*this) + "] emit (" + (internal ? "internal" : "public") + ") " +
                   event->toString();
        });
        _stream.add(event);
    }

    template <class E>
    requires std::derived_from<E, T>
    void emit(E event) { emit(EventPtr(std::make_shared<const E>(std::move(event)))); }

protected:
    kit::Stream<EventPtr> &stream() override { return _stream; }

private:
    friend class EventsListener<T>;

    // Deliveries are queued on the event loop in order; once a marker queued behind them has
    // run, every event emitted before the close has been handed out.
    static kit::Task<> closeStream() {
        kit::Completer<> drained;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [drained]() mutable { drained.complete(); },
            Qt::QueuedConnection);
        co_await drained;
    }

    kit::Stream<EventPtr> _stream;
};

} // namespace roomwire
