#include "app/chat/reaction_index.h"

namespace sarn {

ReactionIndex ReactionIndex::build(const std::deque<chatcore::Message> &,
                                   const std::optional<QString> &, const std::set<std::string> &) {
    return ReactionIndex{};
}

} // namespace sarn
