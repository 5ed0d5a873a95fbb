/*
 * Hands a target to `opener` once the home is ready; until then the latest one replaces any that
 * waits.
 */
#include "app/desktop/open_router.h"

namespace sarn {

void OpenRouter::open(OpenTarget target) {
    if (!homeReady || !opener) {
        pending = std::move(target);
        return;
    }
    opener(target);
}

void OpenRouter::flushPending() {
    if (!homeReady || !pending || !opener) return;
    OpenTarget target = std::move(*pending);
    pending.reset();
    opener(target);
}

} // namespace sarn
