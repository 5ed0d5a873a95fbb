/*
 * Turns reaction messages into chips by replaying them from oldest to newest. build() is a loop
 * over addNewest(), which records each reaction and passes on the ones that count to fold(), where
 * a user is added to or taken off a chip. The order matters, because a later message undoes or
 * repeats an earlier one and chips keep the order they appeared in.
 */
#include "app/chat/reaction_index.h"

#include "app/text/message_preview.h"

#include <algorithm>

namespace sarn {

namespace {

constexpr std::int64_t kFailed = 3;

QString qs(const std::optional<std::string> &s) {
    return QString::fromStdString(s.value_or(std::string()));
}

// Folds one reaction message (already known to be one, neither failed nor revoked) in.
void fold(ReactionIndex &index, const chatcore::Message &r, const std::optional<QString> &me) {
    // The quote is read without a check, so only messages that carry one may come here.
    const std::string target = r.quoteElem->quoteMessage->clientMsgID.value_or(std::string());
    const QString emoji = qs(r.quoteElem->text);
    const QString sender = qs(r.sendID);
    // This creates the target's entry if it is new, even for a removal; the cleanup below takes
    // out whatever stays empty.
    auto &chips = index.byTarget[target];
    auto chip = std::find_if(chips.begin(), chips.end(),
                             [&](const ReactionChip &c) { return c.emoji == emoji; });
    if (chip == chips.end()) {
        chips.push_back(ReactionChip{emoji, {}, {}, false});
        // push_back may move the chips, so the iterator is taken again.
        chip = chips.end() - 1;
    }
    const auto at = std::find(chip->userIDs.begin(), chip->userIDs.end(), sender);
    if (isReactionOffEx(r.ex)) {
        if (at != chip->userIDs.end()) {
            // The name goes first, since its position comes from `at`, which the next erase
            // invalidates. With users a, b, c, removing b drops index 1 from both lists.
            chip->names.erase(chip->names.begin() + (at - chip->userIDs.begin()));
            chip->userIDs.erase(at);
            if (me && *me == sender) chip->mine = false;
        }
        if (chip->userIDs.empty()) chips.erase(chip);
        // `chips` refers into the map and is dead after this erase, so nothing may use it before
        // the return.
        if (chips.empty()) index.byTarget.erase(target);
        return;
    }
    // A repeated reaction keeps the user's first place and first name.
    if (at != chip->userIDs.end()) return;
    const QString nick = qs(r.senderNickname);
    chip->userIDs.push_back(sender);
    chip->names.push_back(nick.isEmpty() ? sender : nick);
    if (me && *me == sender) chip->mine = true;
}

} // namespace

const ReactionIndex &ReactionIndex::empty() {
    static const ReactionIndex none;
    return none;
}

ReactionIndex ReactionIndex::build(const std::deque<chatcore::Message> &messages,
                                   const std::optional<QString> &myUserID,
                                   const std::set<std::string> &revokedIds) {
    ReactionIndex index;
    // The messages come newest first, so the walk runs backwards.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        index.addNewest(*it, myUserID, revokedIds);
    return index;
}

void ReactionIndex::addNewest(const chatcore::Message &r, const std::optional<QString> &myUserID,
                              const std::set<std::string> &revokedIds) {
    if (!isReaction(r)) return;
    reactions.push_back(&r);
    const std::string id = r.clientMsgID.value_or(std::string());
    if (r.clientMsgID) reactionIds.insert(id);
    // A failed or revoked removal is skipped too, which leaves the earlier reaction standing.
    if (r.status.value_or(0) == kFailed || revokedIds.count(id)) return;
    fold(*this, r, myUserID);
}

const std::vector<ReactionChip> &ReactionIndex::chipsFor(const chatcore::Message &message) const {
    static const std::vector<ReactionChip> none;
    // fold() files targets without an id under "", but they are not looked up here, since such
    // messages could not be told apart.
    if (!message.clientMsgID) return none;
    const auto it = byTarget.find(*message.clientMsgID);
    return it == byTarget.end() ? none : it->second;
}

} // namespace sarn
