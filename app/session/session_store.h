#pragma once

#include "app/session/auth_service.h"
#include "kit/task.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace sarn {

struct SessionFound {
    Session session;
    QString lang;
};
struct SessionNone {};
// The stored entries are partial or do not belong together.
struct SessionCorrupt {};
// The encrypted storage itself failed; `reason` is the type name of its error.
struct SessionUnavailable {
    QString reason;
};
using SessionRead = std::variant<SessionNone, SessionCorrupt, SessionUnavailable, SessionFound>;

// The signed-in session and its language in the encrypted per-user storage
// (platform::SecureStore) under "userID", "imToken" and "lang". Stateless.
class SessionStore {
public:
    // Writes the token, then the user id, then the language; storage errors reach the caller.
    static kit::Task<> save(Session session, QString lang);
    // Never fails.
    static kit::Task<SessionRead> read();
    // The language and session when `read` finds one, else none.
    static kit::Task<std::optional<std::pair<QString, Session>>> load();
    // Removes everything the app stored; errors are swallowed.
    static kit::Task<> clear();
};

// The "UserID" claim of a JWT, in text form, or none when `token` is no JWT or has no claim.
std::optional<QString> tokenUserId(const QString &token);

} // namespace sarn
