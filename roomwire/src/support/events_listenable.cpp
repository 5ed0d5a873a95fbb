/*
 * Non-template helpers for the event templates: an empty task for handlers with nothing to await,
 * and log lines that label the owner from its recorded type and address.
 */
#include "roomwire/src/support/events_listenable.h"

namespace roomwire::detail {

kit::Task<> noWork() { co_return; }

void logHandlerError(Owner owner, std::exception_ptr error) {
    logger().severe("[" + objectIdOf(*owner.type, owner.address) +
                        "] error in event handler: " + kit::describe(error),
                    error);
}

void logCancelled(Owner owner) {
    logger().fine(
        [&] { return objectIdOf(*owner.type, owner.address) + " event was cancelled by func"; });
}

// At the logger's INFO threshold this lambda never runs, so the text is not built.
void logCancellingAll(Owner owner, std::size_t count) {
    logger().finer([&] {
        return objectIdOf(*owner.type, owner.address) + " cancelling " + std::to_string(count) +
               " listeners(s)";
    });
}

} // namespace roomwire::detail
