#pragma once

#include "roomwire/src/support/events_emitter.h"

#include <memory>

namespace roomwire {

// Subscribes to another object's emitter. Disposing it cancels only its own subscriptions; the
// emitter is kept alive but not disposed by it.
template <class T> class EventsListener : public EventsListenable<T> {
public:
    using EventPtr = typename EventsListenable<T>::EventPtr;

    explicit EventsListener(std::shared_ptr<EventsEmitter<T>> emitter, bool synchronized = false)
        : EventsListenable<T>(synchronized), _emitter(std::move(emitter)) {}

    const std::shared_ptr<EventsEmitter<T>> &emitter() const { return _emitter; }

protected:
    kit::Stream<EventPtr> &stream() override { return _emitter->_stream; }

private:
    std::shared_ptr<EventsEmitter<T>> _emitter;
};

} // namespace roomwire
