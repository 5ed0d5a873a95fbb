#pragma once

#include "kit/task.h"
#include "kit/value.h"
#include "platform/prefs.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// An in-memory preferences store for tests. It can refuse to be handed out, fail every read or
// write on demand, hold writes open until released, and records every write it was asked for.
class FakePrefs : public platform::Prefs {
public:
    FakePrefs() = default;
    ~FakePrefs() override;
    FakePrefs(const FakePrefs &) = delete;
    FakePrefs &operator=(const FakePrefs &) = delete;

    // Makes this the store that Prefs::instance() hands out, until it is destroyed.
    void install();

    // Puts a value in place without recording a write.
    void seed(const std::string &key, kit::Value value) { values[key] = std::move(value); }

    // Prefs::instance() fails while this is set.
    bool failOpen = false;
    bool failReads = false;
    bool failWrites = false;

    // While held, writes wait (already recorded, not yet applied) until `releaseWrites`.
    void holdWrites();
    void releaseWrites();
    std::size_t heldWrites() const { return _held.size(); }

    // What the store holds now.
    std::map<std::string, kit::Value> values;
    // Every write asked for, in order, failed ones included; none stands for a removal.
    std::vector<std::pair<std::string, std::optional<kit::Value>>> writes;
    int opens = 0;
    int reads = 0;

protected:
    void checkAvailable() override;
    std::optional<kit::Value> read(const std::string &key) override;
    kit::Task<> write(std::string key, std::optional<kit::Value> value) override;

private:
    void apply(const std::string &key, const std::optional<kit::Value> &value);

    bool _installed = false;
    bool _holding = false;
    std::vector<kit::Completer<>> _held;
};

} // namespace testing_support
