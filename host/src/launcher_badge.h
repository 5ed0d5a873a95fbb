#pragma once

#include <QDBusConnection>

#include <cstdint>

namespace wirrel {

// Sends the launcher entry's count on `bus`: shown when above 0, hidden otherwise. True when
// the bus took the signal; a bus nobody listens on takes it too.
bool sendLauncherCount(QDBusConnection &bus, std::int32_t count);

} // namespace wirrel
