/*
 * Keeps preferences in a map and lets a test make opening, reading or writing fail. Writes go
 * through a log, then the failure check, then an optional gate, and reach `values` only at the
 * end.
 */
#include "testing/fake_prefs.h"

#include "kit/errors.h"

namespace testing_support {

FakePrefs::~FakePrefs() {
    // Waiters must not stay suspended forever (their frames would leak).
    releaseWrites();
    // A store that was not installed must leave the current one in place.
    if (_installed) platform::Prefs::installForTest(nullptr);
}

void FakePrefs::install() {
    platform::Prefs::installForTest(this);
    _installed = true;
}

void FakePrefs::holdWrites() { _holding = true; }

void FakePrefs::releaseWrites() {
    _holding = false;
    // The gates are moved out first, since a resumed writer may hold and queue writes again while
    // this loop runs.
    auto held = std::move(_held);
    _held.clear();
    for (auto &c : held)
        c.complete();
}

void FakePrefs::checkAvailable() {
    ++opens;
    if (failOpen) throw kit::PlatformException("prefs-unavailable", "fake store refused to open");
}

std::optional<kit::Value> FakePrefs::read(const std::string &key) {
    ++reads;
    if (failReads) throw kit::PlatformException("prefs-read", "fake read failure");
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

void FakePrefs::apply(const std::string &key, const std::optional<kit::Value> &value) {
    if (value)
        values[key] = *value;
    else
        values.erase(key);
}

kit::Task<> FakePrefs::write(std::string key, std::optional<kit::Value> value) {
    // Logged first, so failed and held writes appear too.
    writes.emplace_back(key, value);
    if (failWrites) throw kit::PlatformException("prefs-write", "fake write failure");
    if (_holding) {
        kit::Completer<> gate;
        _held.push_back(gate);
        co_await gate;
    }
    apply(key, value);
}

} // namespace testing_support
