/*
 * Each operation is a coroutine that finishes without effect, so callers can await it like real
 * work.
 */
#include "app/session/push_service.h"

namespace sarn {

PushService &PushService::I() {
    static PushService service;
    return service;
}

kit::Task<> PushService::register_() { co_return; }

kit::Task<> PushService::clearConversation(std::optional<QString>, std::optional<QString>) {
    co_return;
}

kit::Task<> PushService::clearDelivered() { co_return; }

} // namespace sarn
