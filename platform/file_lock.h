#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace platform {

// An exclusive lock on one file through the system's file locking (flock on Linux, LockFileEx
// on Windows). The system holds it for the open file until `unlock` or the end of the process,
// however the process ends, so a lock whose holder is gone is free again at once. Locks of two
// FileLock objects exclude each other within one process too.
class FileLock {
public:
    enum class Outcome {
        held,   // this object now holds the lock
        busy,   // another holder has it
        failed, // the file could not be opened or the system does not lock it
    };

    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Opens the file (created readable and writable by this user only) and takes the lock
    // without waiting.
    Outcome tryLock();
    bool locked() const { return _handle != kNoHandle; }
    // Replaces the whole content of the file while the lock is held. The file stays the same
    // file, so the lock goes on holding for it. False without the lock or when writing fails.
    bool write(const QByteArray &content);
    // Frees the lock and closes the file; the file stays.
    void unlock();

    const QString &path() const { return _path; }

private:
    static constexpr std::intptr_t kNoHandle = -1;
    QString _path;
    // The open file: a descriptor on Linux, a HANDLE on Windows.
    std::intptr_t _handle = kNoHandle;
};

} // namespace platform
