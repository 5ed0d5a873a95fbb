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

// The emoji reactions of a conversation's loaded messages, folded into chips under the messages
// they answer. Reaction messages themselves are not shown as rows.
struct ReactionIndex {
    // Target client id to its chips, in the order the chips first appeared.
    std::map<std::string, std::vector<ReactionChip>> byTarget;
    // Client ids of every reaction message seen, failed and revoked ones included.
    std::set<std::string> reactionIds;
    // Every reaction message seen, oldest first: views of the messages the index was built
    // from, valid as long as those are held where they are.
    std::vector<const chatcore::Message *> reactions;

    // The shared index without entries, in use until the first build.
    static const ReactionIndex &empty();

    // `messages` newest first; `myUserID` none when nobody is signed in; `revokedIds` client ids.
    static ReactionIndex build(const std::deque<chatcore::Message> &messages,
                               const std::optional<QString> &myUserID,
                               const std::set<std::string> &revokedIds);

    // Folds in one message newer than every message seen so far: the index then equals a build
    // over the messages with this one in front.
    void addNewest(const chatcore::Message &message, const std::optional<QString> &myUserID,
                   const std::set<std::string> &revokedIds);

    // The chips of `message` as a target; empty when it has none.
    const std::vector<ReactionChip> &chipsFor(const chatcore::Message &message) const;
};

} // namespace sarn
