/*
 * Keeps integers under text keys with an expiry time each, checked against one clock by both reads
 * and a periodic sweep.
 */
#include "roomwire/src/support/ttl_map.h"

namespace roomwire {

TTLMap::TTLMap(std::int64_t ttlMs, std::int64_t sweepMs)
    : _ttlMs(ttlMs), _sweep(kit::Clock::I().periodic(sweepMs, [this] { sweep(); })) {}

void TTLMap::set(const std::string &key, std::int64_t value) {
    _entries[key] = Entry{value, kit::Clock::I().now() + _ttlMs};
}

std::optional<std::int64_t> TTLMap::get(const std::string &key) {
    const auto it = _entries.find(key);
    if (it == _entries.end()) return std::nullopt;
    // The comparison is strict: an entry set at 1000 with a ttl of 30000 is still returned at
    // 31000 and erased by a read at 31001.
    if (kit::Clock::I().now() > it->second.expiresAt) {
        _entries.erase(it);
        return std::nullopt;
    }
    return it->second.value;
}

std::vector<std::string> TTLMap::keys() const {
    std::vector<std::string> out;
    out.reserve(_entries.size());
    for (const auto &[key, entry] : _entries)
        out.push_back(key);
    return out;
}

void TTLMap::dispose() {
    _sweep.reset();
    _entries.clear();
}

void TTLMap::sweep() {
    const std::int64_t now = kit::Clock::I().now();
    std::erase_if(_entries, [now](const auto &item) { return now > item.second.expiresAt; });
}

} // namespace roomwire
