#pragma once

#include "chatcore_kit/src/models/message.h"

#include <QString>

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sarn {

// The emoji reactions of a conversation's loaded messages: which messages are reactions (the
// list hides them and shows chips under their targets instead).
struct ReactionIndex {
    // Client ids of the reaction messages the list does not show as rows.
    std::set<std::string> hidden;

    // Built in one pass over `messages` (newest first). Hides nothing until reactions are shown
    // as chips under their targets: until then a reaction stays readable as its own row.
    static ReactionIndex build(const std::deque<chatcore::Message> &messages,
                               const std::optional<QString> &ownUserID,
                               const std::set<std::string> &revoked);
};

} // namespace sarn
