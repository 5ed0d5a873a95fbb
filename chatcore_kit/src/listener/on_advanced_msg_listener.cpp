/*
 * Gives each new listener an id derived from the current clock reading.
 */
#include "chatcore_kit/src/listener/on_advanced_msg_listener.h"

#include "kit/clock.h"

namespace chatcore {

OnAdvancedMsgListener::OnAdvancedMsgListener()
    : id("id_" + std::to_string(kit::Clock::I().now() * 1000)) {}

} // namespace chatcore
