#pragma once

#include "app/session/auth_service.h"
#include "kit/clock.h"
#include "kit/task.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace sarn {

class ImService;
enum class RestoreOutcome;

// The session of the signed-in user: sign-in, restore of the stored session, recovery of a lost
// one, sign-out, and the profile and language writes that wait for a connection.
class ImSession {
public:
    explicit ImSession(ImService &service) : _service(service) {}

    kit::Task<> login(Session session, QString lang);
    kit::Task<RestoreOutcome> tryRestore();
    kit::Task<> onSdkLost(QString reason);
    kit::Task<> recover(int attempt);
    kit::Task<> recoverIfNeeded();
    kit::Task<> wake(std::int64_t pausedForMs);
    kit::Task<> nudgeNetwork();
    kit::Task<> logout();
    kit::Task<> syncPending();

    bool loginInFlight() const { return _loginFuture.has_value(); }
    void stopTimers() { _recoverTimer.reset(); }

    bool needsRecovery = false;

private:
    kit::Task<> loginChain(std::optional<kit::SharedFuture<>> previous, Session session,
                           QString lang, std::uint64_t generation);
    kit::Task<> loginImpl(Session session, QString lang);
    // Forgets the signed-in user's data everywhere: another user signs in, or this one out.
    void resetLocalState();
    void signOutLocally();
    kit::Task<> syncPass();
    kit::Task<RestoreOutcome> restoreOnce(std::uint64_t generation);
    kit::Task<RestoreOutcome> restore();

    ImService &_service;
    std::optional<kit::SharedFuture<>> _loginFuture;
    std::optional<QString> _loginKey;
    std::uint64_t _loginGeneration = 0;
    bool _profilePending = false;
    bool _langPending = false;
    bool _syncRunning = false;
    bool _syncAgain = false;
    kit::TimerPtr _recoverTimer;
    std::optional<kit::SharedFuture<RestoreOutcome>> _restoreFuture;
    std::uint64_t _restoreGeneration = 0;
};

} // namespace sarn
