#include "platform/file_lock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A holder that is ending deletes the file before it frees the lock. A start that opened the
// file just before would lock the deleted file; it sees that the path names another file (or
// none) and tries again on the file now at the path.
constexpr int kAttempts = 5;

bool stillAtPath(int fd, const QByteArray &path) {
    struct stat open {};
    struct stat named {};
    if (::fstat(fd, &open) != 0 || ::stat(path.constData(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

FileLock::FileLock(QString path) : _path(std::move(path)) {}

FileLock::~FileLock() { unlock(); }

FileLock::Outcome FileLock::tryLock() {
    if (locked()) return Outcome::held;
    const QByteArray native = QFile::encodeName(_path);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return Outcome::failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Outcome::busy : Outcome::failed;
        }
        if (!stillAtPath(fd, native)) {
            ::close(fd);
            continue;
        }
        // A file left by an earlier version may be readable by others.
        ::fchmod(fd, 0600);
        _handle = fd;
        return Outcome::held;
    }
    return Outcome::failed;
}

bool FileLock::write(const QByteArray &content) {
    if (!locked()) return false;
    const int fd = static_cast<int>(_handle);
    if (::ftruncate(fd, 0) != 0) return false;
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(fd, content.constData() + done,
                                   static_cast<size_t>(content.size() - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

void FileLock::unlock() {
    if (!locked()) return;
    // Closing the last descriptor of the open file frees the lock.
    ::close(static_cast<int>(_handle));
    _handle = kNoHandle;
}

} // namespace platform
