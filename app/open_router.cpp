#include "app/open_router.h"

#include "app/services.h"

namespace sarn {

OpenRouter &OpenRouter::I() {
    return Services::I().get<OpenRouter>([](OpenRouter &r) { r.forgetUser(); });
}

void OpenRouter::forgetUser() {
    homeReady = false;
    pending.reset();
}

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
