#pragma once

#include "kit/task.h"
#include "kit/value.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace sarn {

// The signed-in identity: the IM user id and the IM token (a JWT).
struct Session {
    QString userID;
    QString imToken;
    bool operator==(const Session &) const = default;
};

// The client of the operator's account server. Holds no state; the sign-in screen creates one
// per submission. Every call fails with kit::TimeoutError, a transport error, kit::FormatError
// (a reply that is no JSON object) or ApiException (a refusal).
class AuthService {
public:
    static constexpr std::int64_t kTimeoutMs = 20'000;

    // `account` as the user typed it, trimmed: an e-mail address or a phone number.
    kit::Task<Session> login(QString account, QString password);
    // Named with a trailing underscore: `register` is a C++ keyword. Without a typed code the
    // configured default verification code is sent.
    kit::Task<Session> register_(QString phoneNumber, QString password, QString nickname,
                                 std::optional<QString> verifyCode);

    // {"email": lower-cased} for an account with "@", else {"areaCode": "+86", "phoneNumber"}.
    static kit::Value identity(const QString &account);
    // MD5 of the UTF-8 bytes as 32 lower-case hex digits: the form the account server expects
    // passwords in.
    static QString _md5(const QString &text);

    kit::Task<Session> _call(QString path, kit::Value body);
};

} // namespace sarn
