#pragma once

#include "platform/toasts.h"

#include <QString>

#include <memory>

namespace platform {

// Freedesktop notifications (org.freedesktop.Notifications) on the D-Bus session at
// `busAddress`; an empty address takes the user's session bus.
std::unique_ptr<Toasts> makeFreedesktopToasts(const QString &busAddress = {});

} // namespace platform
