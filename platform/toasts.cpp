/*
 * Makes each notification object through the installed factory, or through makeSystemToasts while
 * that factory is empty; objects already handed out are unaffected.
 */
#include "platform/toasts.h"

namespace platform {

namespace {
Toasts::Factory &installedFactory() {
    static Toasts::Factory factory;
    return factory;
}
} // namespace

Toasts::~Toasts() = default;

std::unique_ptr<Toasts> Toasts::create() {
    if (installedFactory()) return installedFactory()();
    return makeSystemToasts();
}

void Toasts::installFactory(Factory factory) { installedFactory() = std::move(factory); }

} // namespace platform
