#pragma once

#include "chatcore_kit/src/models/message.h"

#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sarn {

// One emoji on one target message.
struct ReactionChip {
    QString emoji;
    // In the order of each user's first reaction, each at most once.
    std::vector<QString> userIDs;
    // Parallel to `userIDs`: the nickname at the time of the reaction, else the user id.
    std::vector<QString> names;
    // The signed-in user is among `userIDs`.
    bool mine = false;
};

#include <deque>
#include <map>
};

} // namespace sarn
