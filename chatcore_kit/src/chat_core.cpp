/*
 * Holds the process's single IMManager in a function-local static, building it on first request
 * and freeing it on reset.
 */
#include "chatcore_kit/src/chat_core.h"

#include <memory>

namespace chatcore {

namespace {

std::unique_ptr<IMManager> &instance() {
    static std::unique_ptr<IMManager> manager;
    return manager;
}

} // namespace

IMManager &ChatCore::iMManager() {
    auto &m = instance();
    if (!m) m = std::make_unique<IMManager>();
    return *m;
}

void ChatCore::resetForTest() { instance().reset(); }

} // namespace chatcore
