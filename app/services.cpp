#include "app/services.h"

#include <algorithm>

namespace sarn {

namespace {

// What was dropped while coroutines might still run on it; never destroyed.
std::vector<std::shared_ptr<void>> &retired() {
    static auto *kept = new std::vector<std::shared_ptr<void>>();
    return *kept;
}

} // namespace

Services &Services::I() {
    static auto *services = new Services(); // never destroyed: services outlive static teardown
    return *services;
}

void Services::signOut() {
    // A reset may make another service; only those that existed when the sign-out began run.
    const std::size_t count = _entries.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto reset = _entries[i].forgetUser;
        if (reset) reset();
    }
}

void Services::dropType(std::type_index type) {
    const auto it = std::find_if(_entries.begin(), _entries.end(),
                                 [&](const Entry &e) { return e.type == type; });
    if (it == _entries.end()) return;
    Entry entry = std::move(*it);
    _entries.erase(it);
    release(entry);
}

void Services::dropAll() {
    while (!_entries.empty()) {
        Entry entry = std::move(_entries.back());
        _entries.pop_back();
        release(entry);
    }
}

void Services::release(Entry &entry) {
    // Out of the list first: a destructor that asks for another service finds a consistent list.
    if (entry.retain) {
        if (entry.retire) entry.retire();
        retired().push_back(std::move(entry.instance));
    }
    entry.instance.reset();
}

} // namespace sarn
