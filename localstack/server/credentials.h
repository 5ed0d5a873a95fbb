#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace localstack {

// Passwords arrive as the client's MD5 digest (32 hex digits); only a salted PBKDF2 of that
// digest is stored.
struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
};
PasswordHash hashPassword(const QString &clientDigest);
bool passwordMatches(const QString &clientDigest, const PasswordHash &stored);
// The digest the client sends for a typed password.
QString clientDigestOf(const QString &password);

// A random text of `length` letters and digits from the system's random source.
QString randomText(int length);

// IM tokens: HS256 JWTs with the claims "UserID", "PlatformID", "iat" and "exp" (seconds),
// signed with the server's own secret (made at random when the database is created).
class Tokens {
public:
    static constexpr std::int64_t kLifetimeSeconds = 30LL * 24 * 3600;

    explicit Tokens(QByteArray secret) : _secret(std::move(secret)) {}

    QString issue(const QString &userID, std::int64_t nowMs) const;

    enum class Verdict { valid, expired, invalid, malformed };
    struct Checked {
        Verdict verdict = Verdict::malformed;
        QString userID;
    };
    Checked check(const QString &token, std::int64_t nowMs) const;

private:
    QByteArray sign(const QByteArray &headerAndPayload) const;
    QByteArray _secret;
};

} // namespace localstack
