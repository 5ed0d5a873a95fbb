#pragma once

#include <string>
#include <typeinfo>

namespace roomwire {

namespace detail {
std::string objectIdOf(const std::type_info &type, const void *mostDerived);
}

// The unqualified name of a type as the log lines show it: "EventsEmitter<SignalEvent>", without
// namespaces.
std::string className(const std::type_info &type);

// The label that log lines use for one object: its class name, "#", and a number derived from its
// identity. The number is stable for the object's life and may repeat across objects.
template <class T> std::string objectId(const T &object) {
    if constexpr (std::is_polymorphic_v<T>) {
        return detail::objectIdOf(typeid(object), dynamic_cast<const void *>(&object));
    } else {
        return detail::objectIdOf(typeid(T), &object);
    }
}

} // namespace roomwire
