#pragma once

#include "kit/task.h"

#include <QString>

#include <functional>

class QTcpServer;

namespace sarn {

// Keeps one running instance per user: the file "instance.lock" in the application-support
// folder holds the decimal port of a loopback server socket of the running instance. A later
// start connects to it and sends the line "show".
class SingleInstance {
public:
    static constexpr char kLockName[] = "instance.lock";
    // How long a later start waits to reach the running instance.
    static constexpr std::int64_t kConnectMs = 1'500;

    // True when this process now holds the lock, also when the check itself fails; false when
    // a running instance was found and told to show itself.
    static kit::Task<bool> acquire(std::function<void()> onShow);
    // Closes the server socket and deletes the lock file; failures are ignored.
    static kit::Task<> release();

    static QString lockPath();
};

} // namespace sarn
