#pragma once

#include "platform/secure_store.h"

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// An in-memory secure store for tests. Installing it makes it the store SecureStore::I() hands
// out until it is destroyed. It can be unavailable (every operation fails as a missing keyring
// does), fail only writes, and hold any data, partial or mismatching entries included.
class FakeSecureStore : public platform::SecureStore {
public:
    FakeSecureStore() = default;
    ~FakeSecureStore() override;
    FakeSecureStore(const FakeSecureStore &) = delete;
    FakeSecureStore &operator=(const FakeSecureStore &) = delete;

    void install();

    bool unavailable = false;
    bool failWrites = false;

    // What the store holds now.
    std::map<QString, QString> values;
    // Every operation asked for, in order: "read:<key>", "write:<key>", "remove:<key>",
    // "removeAll", failed ones included.
    std::vector<std::string> calls;

    kit::Task<std::optional<QString>> read(QString key) override;
    kit::Task<> write(QString key, QString value) override;
    kit::Task<> remove(QString key) override;
    kit::Task<> removeAll() override;

private:
    void check(bool writing) const;
    bool _installed = false;
};

} // namespace testing_support
