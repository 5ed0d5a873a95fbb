#pragma once

#include "kit/ui/navigator.h"

#include <QString>

#include <optional>

namespace sarn {

// The key of the root navigator, created once. The root view hands it to its navigator;
// services without a screen of their own reach that navigator through it. Its current state is
// none while no navigator has been built, and then no screen can be pushed.
kit::NavigatorKey &navigatorKey();

// The routing payload of an offline push: compact JSON {"t":"g"|"s","g"|"u":id,"n":name} that
// tells the receiving client which conversation to open, plus "k" when `kind` is given and not
// empty ("react" marks a reaction in a group). For a one-to-one conversation `id` is the
// sender's user id, since the receiver opens the conversation with the sender.
QString buildPushEx(const QString &id, bool isGroup, const QString &name,
                    const std::optional<QString> &kind = std::nullopt);

} // namespace sarn
