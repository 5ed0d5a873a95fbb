#pragma once

#include "kit/task.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace sarn {

// Keeps one running instance per user. The file "instance.lock" in the application-support
// folder (readable by this user only) is held with the system's file lock for the life of the
// running instance, and holds the decimal port of its loopback server and a random secret,
// "<port> <secret>". The system frees the lock when the holder ends, however it ends, so only a
// lock whose holder is gone is taken over; a start that finds the lock held never runs, however
// slow the holder is to answer. Such a start proves that it knows the secret and the running
// instance proves it back, so that neither a program of another user nor an unrelated program
// that happens to hold the port can pass for the other side:
//   request  "show <nonce> <HMAC-SHA256(secret, "show " + nonce)>\n"
//   reply    "<HMAC-SHA256(secret, "shown " + nonce)>\n"
// in lower-case hex.
class SingleInstance {
public:
    static constexpr char kLockName[] = "instance.lock";
    // How long a later start keeps asking the running instance to show itself: it reads the
    // port again and reconnects every kRetryMs until the proof comes.
    static constexpr std::int64_t kConnectMs = 1'500;
    static constexpr std::int64_t kRetryMs = 100;
    // A request line longer than this is no request.
    static constexpr qsizetype kMaxLine = 512;

    // True when this process now holds the lock, also when the check itself fails (no folder,
    // no file locking); false when a running instance holds it, which has been asked to show
    // itself (whether or not it answered within kConnectMs).
    static kit::Task<bool> acquire(std::function<void()> onShow);
    // Closes the server socket, deletes the lock file and frees the lock; failures are ignored.
    // Only the holder deletes the file.
    static kit::Task<> release();

    static QString lockPath();

    struct Lock {
        quint16 port = 0;
        QByteArray secret; // hex
    };
    // The lock file's text; none when it is not of this program's form.
    static std::optional<Lock> parseLock(const QByteArray &text);
    // The lower-case hex HMAC-SHA256 of `message` under the hex `secret`.
    static QByteArray proof(const QByteArray &secret, const QByteArray &message);
};

} // namespace sarn
