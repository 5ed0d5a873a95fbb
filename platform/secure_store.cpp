#include "platform/secure_store.h"

#include "kit/qt_await.h"
#include "platform/secret_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QJsonDocument>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

SecureStore *g_testStore = nullptr;

// The entry that lists the keys written through this store.
const QString kIndexKey = QStringLiteral("__keys");

// Only unavailable makes FallbackStore change stores. Both refusals stay accessDenied, so a user
// who declines access gets an error rather than a move to the file. runJob may still turn other
// into unavailable.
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

// What a finished job reported, copied out before the job deletes itself. EntryNotFound stays in
// error with failure empty, so each caller decides what absence means.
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
        if (r.error != QKeychain::NoError && r.error != QKeychain::EntryNotFound) {
            r.failure = errorOf(*j);
            // Without a keyring service the backends report their failure in many ways
            // ("Unknown error" without a session bus); any failure other than a refusal counts
            // as a missing keyring then.
            if (r.failure->kind() == SecureStoreException::Kind::other &&
                !keyringServiceReachable())
                r.failure = SecureStoreException(SecureStoreException::Kind::unavailable,
                                                 j->errorString().toStdString());
        }
        // The cast gives null for write and delete jobs, whose text stays empty.
        if (auto read = qobject_cast<QKeychain::ReadPasswordJob *>(j)) r.text = read->textData();
        done.complete(std::move(r));
    });
    // Started only after the handler is connected, so that finished cannot be missed.
    job->start();
    auto finished = kit::fromLoop(done);
    JobResult r = co_await std::move(finished);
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
    // Kind other with "cannot write the file" gives "SecureStoreException: cannot write the file";
    // an empty message gives the type name alone.
    return message().empty() ? typeName() : typeName() + ": " + message();
}

SecureStore::~SecureStore() = default;

SecureStore &SecureStore::I() {
    if (g_testStore) return *g_testStore;
    // These statics are built once, on the first call that gets here, and destroyed in reverse
    // order, so both stores outlive the FallbackStore that refers to them.
    static KeychainStore keyring(QStringLiteral("SarnMe"));
    static FileStore file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                          QStringLiteral("/session.json"));
    static FallbackStore store(keyring, file,
                               [](const QString &line) { qWarning().noquote() << line; });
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
    // EntryNotFound sets no failure, so deleting an absent entry succeeds; removeAll relies on
    // that.
    if (r.failure) throw *r.failure;
}

// A missing entry, or text that is no JSON array, gives an empty list. Elements that are not
// strings are skipped: ["a",1,"b"] gives a and b.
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
    // The name is listed before the value is stored. If the second write fails, the index names an
    // absent entry, which removeAll tolerates; the other order could leave a value that no index
    // names.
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

// The name stays in the index, where it costs removeAll one deletion of an absent entry and spares
// a later write of the key the index update.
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
    // The index goes last: when a deletion above throws, the list is still there for another
    // removeAll to work through.
    auto t = removeRaw(kIndexKey);
    co_await std::move(t);
}

// --- FileStore --------------------------------------------------------------------------------

namespace {
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

FileStore::FileStore(QString path) : _path(std::move(path)) {}

QJsonObject FileStore::load() const {
    QFile f(_path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

void FileStore::save(const QJsonObject &values) const {
    const QFileInfo info(_path);
    if (!QDir().mkpath(info.absolutePath()))
        throw SecureStoreException(SecureStoreException::Kind::other, "cannot create the folder");
    // The new content goes to a private temporary file first, which then replaces the old
    // file: a crash leaves either the old values or the new ones, never a mix.
    const QString temp = _path + QStringLiteral(".new");
    // NewOnly below refuses an existing file, so a leftover from an interrupted save has to go
    // first.
    QFile::remove(temp);
    QFile f(temp);
    // Permissions are narrowed while the file is still empty, before any value is in it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !f.setPermissions(kOwnerOnly))
        throw SecureStoreException(SecureStoreException::Kind::other, "cannot write the file");
    const QByteArray data = QJsonDocument(values).toJson(QJsonDocument::Compact);
    // A short write or failed flush is noticed here, while the old file is still in place.
    const bool written = f.write(data) == data.size() && f.flush();
    f.close();
    if (!written || !QFile::setPermissions(temp, kOwnerOnly)) {
        QFile::remove(temp);
        throw SecureStoreException(SecureStoreException::Kind::other, "cannot write the file");
    }
    QFile::remove(_path);
    if (!QFile::rename(temp, _path)) {
        QFile::remove(temp);
        throw SecureStoreException(SecureStoreException::Kind::other, "cannot replace the file");
    }
}

kit::Task<std::optional<QString>> FileStore::read(QString key) {
    const QJsonObject values = load();
    const auto it = values.find(key);
    if (it == values.end() || !it->isString()) co_return std::nullopt;
    co_return it->toString();
}

// Nothing is awaited between load and save, so no other coroutine on this thread can make a change
// in between that save would overwrite.
kit::Task<> FileStore::write(QString key, QString value) {
    QJsonObject values = load();
    values.insert(key, value);
    save(values);
    co_return;
}

kit::Task<> FileStore::remove(QString key) {
    QJsonObject values = load();
    // An absent key ends here, so the file is neither rewritten nor created for it.
    if (!values.contains(key)) co_return;
    values.remove(key);
    save(values);
}

kit::Task<> FileStore::removeAll() {
    QFile::remove(_path);
    co_return;
}

// --- FallbackStore ----------------------------------------------------------------------------

FallbackStore::FallbackStore(SecureStore &keyring, FileStore &file, Log log)
    : _keyring(keyring), _file(file), _log(std::move(log)) {}

void FallbackStore::switchToFile() {
    // Several calls may be waiting on the keyring when it fails; only the first to get here logs.
    if (_usingFile) return;
    _usingFile = true;
    if (_log)
        _log(QStringLiteral("secure store: no keyring service answers; the session is kept in %1, "
                            "readable by this user only")
                 .arg(_file.path()));
}

// One call may run op twice, on the keyring and then on the file, so op must not use up its
// captures: the lambdas below pass copies of key and value. Taking op by value keeps it in the
// coroutine's frame across the awaits.
template <class T, class Op> kit::Task<T> FallbackStore::run(Op op) {
    if (!_usingFile) {
        try {
            auto t = op(_keyring);
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                co_return;
            } else {
                T v = co_await std::move(t);
                co_return v;
            }
        } catch (const SecureStoreException &e) {
            if (e.kind() != SecureStoreException::Kind::unavailable) throw;
        }
        // Reached only after an unavailable failure. The file's turn comes outside the handler
        // because co_await is not allowed in a catch block.
        switchToFile();
    }
    auto t = op(_file);
    if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
    } else {
        T v = co_await std::move(t);
        co_return v;
    }
}

kit::Task<std::optional<QString>> FallbackStore::read(QString key) {
    return run<std::optional<QString>>([key](SecureStore &s) { return s.read(key); });
}

kit::Task<> FallbackStore::write(QString key, QString value) {
    return run<void>([key, value](SecureStore &s) { return s.write(key, value); });
}

kit::Task<> FallbackStore::remove(QString key) {
    return run<void>([key](SecureStore &s) { return s.remove(key); });
}

kit::Task<> FallbackStore::removeAll() {
    return run<void>([](SecureStore &s) { return s.removeAll(); });
}

} // namespace platform
