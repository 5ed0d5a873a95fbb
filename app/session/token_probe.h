#pragma once

#include "app/session/auth_errors.h"
#include "kit/task.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace sarn {

// Asks the IM REST API whether an IM token is still accepted.
class TokenProbe {
public:
    static constexpr std::int64_t kTimeoutMs = 8'000;

    // Never fails: any error, the time-out included, gives `unreachable`. Each check has its
    // own client, closed when the check ends.
    static kit::Task<TokenVerdict> check(QString userID, QString imToken);
    // Judges one reply body, whatever the HTTP status was.
    static TokenVerdict verdictOf(const QByteArray &body);
};

} // namespace sarn
