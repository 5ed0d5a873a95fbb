#pragma once

#include "kit/errors.h"
#include "kit/task.h"

#include <QJsonObject>
#include <QString>

#include <functional>

#include <optional>
#include <string>

namespace platform {

// The encrypted per-user storage failed. Its type name tells the kind of failure, for logs:
// "SecureStoreUnavailable" (no keyring or credential store), "SecureStoreAccessDenied", or
// "SecureStoreException" for anything else.
class SecureStoreException : public kit::Exception {
public:
    enum class Kind { unavailable, accessDenied, other };
    explicit SecureStoreException(Kind kind, std::string message = {});
    Kind kind() const { return _kind; }
    std::string typeName() const override;
    std::string toString() const override;

private:
    Kind _kind;
};

// Text values kept in the operating system's encrypted per-user storage (the Windows credential
// store, the freedesktop Secret Service) under the app's service name. Every operation fails
// with SecureStoreException when the storage does.
class SecureStore {
public:
    virtual ~SecureStore();

    // The process-wide store.
    static SecureStore &I();
    // Makes `store` the one `I` hands out; nullptr goes back to the real one. Only tests call
    // this; the caller keeps ownership.
    static void installForTest(SecureStore *store);

    // None when the key holds nothing.
    virtual kit::Task<std::optional<QString>> read(QString key) = 0;
    virtual kit::Task<> write(QString key, QString value) = 0;
    // Removing an absent key succeeds.
    virtual kit::Task<> remove(QString key) = 0;
    // Removes every value this app stored.
    virtual kit::Task<> removeAll() = 0;
};

// The store on QtKeychain. The platform stores cannot list what they hold, so the store keeps
// the names of the keys it wrote in one more entry, which `removeAll` works through.
class KeychainStore : public SecureStore {
public:
    explicit KeychainStore(QString service);

    kit::Task<std::optional<QString>> read(QString key) override;
    kit::Task<> write(QString key, QString value) override;
    kit::Task<> remove(QString key) override;
    kit::Task<> removeAll() override;

private:
    kit::Task<std::optional<QString>> readRaw(QString key);
    kit::Task<> writeRaw(QString key, QString value);
    kit::Task<> removeRaw(QString key);
    kit::Task<QStringList> index();

    QString _service;
};

// Values in one JSON file that only its owner may read or write (mode 0600), for machines where
// no keyring service answers (headless machines, CI). Writes replace the file atomically.
class FileStore : public SecureStore {
public:
    explicit FileStore(QString path);

    kit::Task<std::optional<QString>> read(QString key) override;
    kit::Task<> write(QString key, QString value) override;
    kit::Task<> remove(QString key) override;
    kit::Task<> removeAll() override;

    QString path() const { return _path; }

private:
    // The values, or none when the file is missing or holds no JSON object.
    QJsonObject load() const;
    void save(const QJsonObject &values) const;

    QString _path;
};

// The keyring while it answers; once it reports that there is no keyring service at all, the
// file store from then on, with one line in the log saying so. Other keyring failures (access
// denied, …) reach the caller unchanged: only a missing service moves the session to the file.
class FallbackStore : public SecureStore {
public:
    using Log = std::function<void(const QString &line)>;
    // Both stores stay owned by the caller.
    FallbackStore(SecureStore &keyring, FileStore &file, Log log);

    kit::Task<std::optional<QString>> read(QString key) override;
    kit::Task<> write(QString key, QString value) override;
    kit::Task<> remove(QString key) override;
    kit::Task<> removeAll() override;

    bool usingFile() const { return _usingFile; }

private:
    // Runs `op` on the keyring unless it is known to be missing; on "unavailable" switches to
    // the file and runs `op` there.
    template <class T, class Op> kit::Task<T> run(Op op);
    void switchToFile();

    SecureStore &_keyring;
    FileStore &_file;
    Log _log;
    bool _usingFile = false;
};

} // namespace platform
