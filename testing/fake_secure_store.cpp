/*
 * Keeps the stored values in a plain map and logs each operation before deciding whether it fails,
 * so a test sees attempts as well as results. An operation first appends to `calls`, then runs
 * `check`, then touches `values`, so a refused one leaves the data as it was.
 */
#include "testing/fake_secure_store.h"

namespace testing_support {

FakeSecureStore::~FakeSecureStore() {
    // A store that was not installed must not clear whichever one is in place.
    if (_installed) platform::SecureStore::installForTest(nullptr);
}

void FakeSecureStore::install() {
    platform::SecureStore::installForTest(this);
    _installed = true;
}

void FakeSecureStore::check(bool writing) const {
    using K = platform::SecureStoreException::Kind;
    // Tested first, so a write with both switches set reports `unavailable`, not `other`.
    if (unavailable)
        throw platform::SecureStoreException(K::unavailable, "No keychain service available");
    if (writing && failWrites) throw platform::SecureStoreException(K::other, "write refused");
}

kit::Task<std::optional<QString>> FakeSecureStore::read(QString key) {
    calls.push_back("read:" + key.toStdString());
    check(false);
    auto it = values.find(key);
    if (it == values.end()) co_return std::nullopt;
    // An explicit copy: QCoro's converting co_return moves from an lvalue operand.
    co_return std::optional<QString>(it->second);
}

kit::Task<> FakeSecureStore::write(QString key, QString value) {
    calls.push_back("write:" + key.toStdString());
    check(true);
    values[key] = value;
    co_return;
}

kit::Task<> FakeSecureStore::remove(QString key) {
    calls.push_back("remove:" + key.toStdString());
    check(true);
    values.erase(key);
    co_return;
}

kit::Task<> FakeSecureStore::removeAll() {
    calls.push_back("removeAll");
    check(true);
    values.clear();
    co_return;
}

} // namespace testing_support
