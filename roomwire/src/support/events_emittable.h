#pragma once

#include "roomwire/src/support/events_listener.h"

#include <memory>

namespace roomwire {

// Gives an object its emitter of the family T, created with it. The object disposes the emitter
// as part of its own disposal.
template <class T> class EventsEmittable {
public:
    const std::shared_ptr<EventsEmitter<T>> &events() const { return _events; }

    // An unsynchronized listener on `events`.
    std::unique_ptr<EventsListener<T>> createListener() const {
        return std::make_unique<EventsListener<T>>(_events);
    }

private:
    std::shared_ptr<EventsEmitter<T>> _events = std::make_shared<EventsEmitter<T>>();
};

} // namespace roomwire
