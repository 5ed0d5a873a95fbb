#pragma once

#include "kit/clock.h"
#include "kit/task.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace sarn {

class ImService;
enum class ConnState;

// The IM core as the session uses it: initialised once with every listener in place, the user
// it is signed in with, and the connection state its events drive.
class ImCoreWiring {
public:
    explicit ImCoreWiring(ImService &service) : _service(service) {}

    // Initialises the core and sets its connection, message, conversation and group listeners,
    // once. Fails with the core's error.
    kit::Task<> ensureInit();
    // Signs the core out (at most 10 s) and forgets whom it was signed in with.
    kit::Task<> reset();
    // Awaits a reset or sign-out of the core that is still running, ignoring its failure.
    kit::Task<> settle();
    // The sign-out of the core has begun; the next sign-in waits for it.
    void beginSignOut();

    void setConn(ConnState state);
    void onConnectSuccess();
    void onConnectFailed(std::optional<std::int64_t> code);
    // The core's session is gone: it is no longer signed in with anyone.
    void forgetUser();
    void signedInWith(const QString &userID, const QString &token);
    bool isSignedInWith(const QString &userID, const QString &token) const;
    void stopTimers() { _graceTimer.reset(); }

    bool ready = false;

private:
    ImService &_service;
    std::optional<QString> _userID;
    std::optional<QString> _token;
    std::optional<kit::SharedFuture<>> _reset;
    kit::TimerPtr _graceTimer;
};

} // namespace sarn
