#include "platform/secure_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

SecureStore *g_testStore = nullptr;

// The entry that lists the keys written through this store.
const QString kIndexKey = QStringLiteral("__keys");

SecureStoreException errorOf(const QKeychain::Job &job) {
    using K = SecureStoreException::Kind;
    const std::string text = job.errorString().toStdString();
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecureStoreException(K::unavailable, text);
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecureStoreException(K::accessDenied, text);
    default:
        return SecureStoreException(K::other, text);
    }
}

struct JobResult {
    QKeychain::Error error = QKeychain::NoError;
    std::optional<SecureStoreException> failure;
    QString text;
};

// Runs `job` (deleted by itself once finished) and gives what it reported.
kit::Task<JobResult> runJob(QKeychain::Job *job) {
    kit::Completer<JobResult> done;
    QObject::connect(job, &QKeychain::Job::finished, [done](QKeychain::Job *j) mutable {
        JobResult r;
        r.error = j->error();
        if (r.error != QKeychain::NoError && r.error != QKeychain::EntryNotFound)
            r.failure = errorOf(*j);
        if (auto read = qobject_cast<QKeychain::ReadPasswordJob *>(j)) r.text = read->textData();
        done.complete(std::move(r));
    });
    job->start();
    JobResult r = co_await done;
    co_return r;
}

} // namespace

SecureStoreException::SecureStoreException(Kind kind, std::string message)
    : Exception(std::move(message)), _kind(kind) {}

std::string SecureStoreException::typeName() const {
    switch (_kind) {
    case Kind::unavailable:
        return "SecureStoreUnavailable";
    case Kind::accessDenied:
        return "SecureStoreAccessDenied";
    case Kind::other:
        break;
    }
    return "SecureStoreException";
}

std::string SecureStoreException::toString() const {
    return message().empty() ? typeName() : typeName() + ": " + message();
}

SecureStore::~SecureStore() = default;

SecureStore &SecureStore::I() {
    if (g_testStore) return *g_testStore;
    static KeychainStore store(QStringLiteral("SarnMe"));
    return store;
}

void SecureStore::installForTest(SecureStore *store) { g_testStore = store; }

KeychainStore::KeychainStore(QString service) : _service(std::move(service)) {}

kit::Task<std::optional<QString>> KeychainStore::readRaw(QString key) {
    auto job = new QKeychain::ReadPasswordJob(_service);
    job->setKey(key);
    auto t = runJob(job);
    JobResult r = co_await std::move(t);
    if (r.failure) throw *r.failure;
    if (r.error == QKeychain::EntryNotFound) co_return std::nullopt;
    co_return r.text;
}

kit::Task<> KeychainStore::writeRaw(QString key, QString value) {
    auto job = new QKeychain::WritePasswordJob(_service);
    job->setKey(key);
    job->setTextData(value);
    auto t = runJob(job);
    JobResult r = co_await std::move(t);
    if (r.failure) throw *r.failure;
}

kit::Task<> KeychainStore::removeRaw(QString key) {
    auto job = new QKeychain::DeletePasswordJob(_service);
    job->setKey(key);
    auto t = runJob(job);
    JobResult r = co_await std::move(t);
    if (r.failure) throw *r.failure;
}

kit::Task<QStringList> KeychainStore::index() {
    auto t = readRaw(kIndexKey);
    std::optional<QString> text = co_await std::move(t);
    QStringList keys;
    if (!text) co_return keys;
    for (const auto &v : QJsonDocument::fromJson(text->toUtf8()).array())
        if (v.isString()) keys << v.toString();
    co_return keys;
}

kit::Task<std::optional<QString>> KeychainStore::read(QString key) {
    auto t = readRaw(std::move(key));
    auto v = co_await std::move(t);
    co_return v;
}

kit::Task<> KeychainStore::write(QString key, QString value) {
    auto idx = index();
    QStringList keys = co_await std::move(idx);
    if (!keys.contains(key)) {
        keys << key;
        auto w = writeRaw(
            kIndexKey,
            QString::fromUtf8(
                QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact)));
        co_await std::move(w);
    }
    auto t = writeRaw(std::move(key), std::move(value));
    co_await std::move(t);
}

kit::Task<> KeychainStore::remove(QString key) {
    auto t = removeRaw(std::move(key));
    co_await std::move(t);
}

kit::Task<> KeychainStore::removeAll() {
    auto idx = index();
    const QStringList keys = co_await std::move(idx);
    for (const QString &key : keys) {
        auto t = removeRaw(key);
        co_await std::move(t);
    }
    auto t = removeRaw(kIndexKey);
    co_await std::move(t);
}

} // namespace platform
