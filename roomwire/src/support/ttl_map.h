#pragma once

#include "kit/clock.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace roomwire {

// Text keys to integers, each entry living `ttlMs` of the app clock from its last `set`. A sweep
// every `sweepMs` drops expired entries; reading an expired entry drops it too.
class TTLMap {
public:
    static constexpr std::int64_t kDefaultTtlMs = 30'000;
    static constexpr std::int64_t kDefaultSweepMs = 15'000;

    explicit TTLMap(std::int64_t ttlMs = kDefaultTtlMs, std::int64_t sweepMs = kDefaultSweepMs);

    void set(const std::string &key, std::int64_t value);
    // None when there is no entry or it expired.
    std::optional<std::int64_t> get(const std::string &key);
    // Every key held, expired ones included until they are swept or read.
    std::vector<std::string> keys() const;
    void clear() { _entries.clear(); }
    // Stops the sweep and empties the map.
    void dispose();
    std::size_t size() const { return _entries.size(); }

private:
    struct Entry {
        std::int64_t value;
        std::int64_t expiresAt; // wall time, ms
    };
    void sweep();

    std::int64_t _ttlMs;
    std::map<std::string, Entry> _entries;
    kit::TimerPtr _sweep;
};

} // namespace roomwire
