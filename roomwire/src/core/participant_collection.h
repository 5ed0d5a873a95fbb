#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace roomwire {

class RemoteParticipant;

// The room's remote participants by identity, in insertion order (a replaced entry keeps its
// place). Few members per room, so lookups are linear; there is no index by sid.
class ParticipantCollection {
public:
    using Entry = std::pair<std::string, std::shared_ptr<RemoteParticipant>>;
    using const_iterator = std::vector<Entry>::const_iterator;

    // Null when absent.
    std::shared_ptr<RemoteParticipant> byIdentity(const std::string &identity) const;
    bool contains(const std::string &identity) const { return byIdentity(identity) != nullptr; }
    // The first participant in insertion order whose sid is `sid`; null when none.
    std::shared_ptr<RemoteParticipant> findBySid(const std::string &sid) const;
    // Inserts or replaces under the participant's identity.
    void set(std::shared_ptr<RemoteParticipant> participant);
    // The removed participant; null when absent.
    std::shared_ptr<RemoteParticipant> removeByIdentity(const std::string &identity);
    void clear() { _entries.clear(); }

    std::vector<std::shared_ptr<RemoteParticipant>> participants() const;
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }

private:
    std::vector<Entry> _entries;
};

} // namespace roomwire
