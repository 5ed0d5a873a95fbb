/*
 * Sends a conversation request to the shell's opener, to the full-page function, or into the
 * single pending slot, whichever the current state allows.
 */
#include "app/open_router.h"

#include "app/navigation.h"
#include "app/services.h"
#include "kit/ui/navigator.h"

namespace sarn {

std::function<void(const OpenTarget &)> &openFullPage() {
    static std::function<void(const OpenTarget &)> fn;
    return fn;
}

OpenRouter &OpenRouter::I() {
    return Services::I().get<OpenRouter>([](OpenRouter &r) { r.forgetUser(); });
}

void OpenRouter::forgetUser() {
    homeReady = false;
    pending.reset();
}

void OpenRouter::open(OpenTarget target) {
    if (homeReady && opener) {
        opener(target);
        return;
    }
    if (!homeReady || !navigatorKey().currentState() || !openFullPage()) {
        pending = std::move(target);
        return;
    }
    openFullPage()(target);
}

void OpenRouter::flushPending() {
    if (!homeReady || !pending) return;
    // Emptied before open(), which may park the target again when no navigator exists; a later
    // reset would lose it.
    OpenTarget target = std::move(*pending);
    pending.reset();
    open(std::move(target));
}

} // namespace sarn
