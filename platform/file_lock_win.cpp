#include "platform/file_lock.h"

#include <windows.h>

#include <string>

namespace platform {

namespace {

// The one byte locked lies far beyond any content: a locked range cannot be read by others on
// Windows, and the content must stay readable to a later start.
constexpr DWORD kLockOffsetHigh = 0x40000000;

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

OVERLAPPED lockRange() {
    OVERLAPPED o{};
    o.Offset = 0;
    o.OffsetHigh = kLockOffsetHigh;
    return o;
}

} // namespace

FileLock::FileLock(QString path) : _path(std::move(path)) {}

FileLock::~FileLock() { unlock(); }

FileLock::Outcome FileLock::tryLock() {
    if (locked()) return Outcome::held;
    const std::wstring native = _path.toStdWString();
    // Others may read, write and delete while it is open: a later start reads the content and
    // the holder deletes the file when it quits.
    HANDLE h = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Outcome::failed;
    OVERLAPPED range = lockRange();
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Outcome::busy
                                                                          : Outcome::failed;
    }
    _handle = reinterpret_cast<std::intptr_t>(h);
    return Outcome::held;
}

bool FileLock::write(const QByteArray &content) {
    if (!locked()) return false;
    HANDLE h = asHandle(_handle);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return false;
    qsizetype done = 0;
    while (done < content.size()) {
        DWORD written = 0;
        if (!WriteFile(h, content.constData() + done, static_cast<DWORD>(content.size() - done),
                       &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

void FileLock::unlock() {
    if (!locked()) return;
    HANDLE h = asHandle(_handle);
    OVERLAPPED range = lockRange();
    UnlockFileEx(h, 0, 1, 0, &range);
    CloseHandle(h);
    _handle = kNoHandle;
}

} // namespace platform
