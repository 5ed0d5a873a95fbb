/*
 * Keeps identity and participant pairs in a vector searched from the front. Entries come in
 * through set, which replaces on a matching identity, so no identity occurs twice and a search by
 * identity can stop at the first hit.
 */
#include "roomwire/src/core/participant_collection.h"

#include "roomwire/src/participant/remote_participant.h"

#include <algorithm>

namespace roomwire {

std::shared_ptr<RemoteParticipant> ParticipantCollection::byIdentity(const std::string &id) const {
    for (const auto &[identity, participant] : _entries)
        if (identity == id) return participant;
    return nullptr;
}

std::shared_ptr<RemoteParticipant> ParticipantCollection::findBySid(const std::string &sid) const {
    for (const auto &[identity, participant] : _entries)
        if (participant->sid() == sid) return participant;
    return nullptr;
}

void ParticipantCollection::set(std::shared_ptr<RemoteParticipant> participant) {
    // Copied before the pointer is moved away below; participant must not be null. Later lookups
    // by identity compare this stored copy, not the participant's current value.
    const std::string identity = participant->identity();
    for (auto &entry : _entries)
        if (entry.first == identity) {
            entry.second = std::move(participant);
            return;
        }
    _entries.emplace_back(identity, std::move(participant));
}

std::shared_ptr<RemoteParticipant> ParticipantCollection::removeByIdentity(const std::string &id) {
    auto it = std::find_if(_entries.begin(), _entries.end(),
                           [&](const Entry &e) { return e.first == id; });
    if (it == _entries.end()) return nullptr;
    auto out = std::move(it->second);
    _entries.erase(it);
    return out;
}

// A snapshot that shares ownership, so a caller can keep looping over it while entries are set or
// removed.
std::vector<std::shared_ptr<RemoteParticipant>> ParticipantCollection::participants() const {
    std::vector<std::shared_ptr<RemoteParticipant>> out;
    out.reserve(_entries.size());
    for (const auto &entry : _entries)
        out.push_back(entry.second);
    return out;
}

} // namespace roomwire
