#pragma once

#include "kit/task.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace sarn {

// Keeps one running instance per user. The file "instance.lock" in the application-support
// folder (readable by this user only) holds the decimal port of the running instance's loopback
// server and a random secret, "<port> <secret>". A later start proves that it knows the secret
// and the running instance proves it back, so that neither a program of another user nor an
// unrelated program that happens to hold the port can pass for the other side:
//   request  "show <nonce> <HMAC-SHA256(secret, "show " + nonce)>\n"
//   reply    "<HMAC-SHA256(secret, "shown " + nonce)>\n"
// in lower-case hex. A start that gets no proof within kConnectMs takes the lock over.
class SingleInstance {
public:
    static constexpr char kLockName[] = "instance.lock";
    // How long a later start waits for the running instance's proof.
    static constexpr std::int64_t kConnectMs = 1'500;
    // A request line longer than this is no request.
    static constexpr qsizetype kMaxLine = 512;

    // True when this process now holds the lock, also when the check itself fails; false when
    // a running instance was found and told to show itself.
    static kit::Task<bool> acquire(std::function<void()> onShow);
    // Closes the server socket and deletes the lock file; failures are ignored.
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
