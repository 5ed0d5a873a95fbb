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
// Does the work of passwordMatches against a made-up account and answers false: a sign-in to an
// account that does not exist takes as long as one with a wrong password.
bool matchesNoAccount(const QString &clientDigest);
// The digest the client sends for a typed password.
QString clientDigestOf(const QString &password);

// A random text of `length` letters and digits from the system's random source.
QString randomText(int length);

// IM tokens: HS256 JWTs with the claims "UserID", "PlatformID", "iat" and "exp" (seconds) and
// "gen", the user's token generation when it was issued, signed with the server's own secret
// (made at random when the database is created). A token is current only while its generation
// is the user's (ImStore::tokenIsCurrent); tokens without "gen" are of generation 0.
class Tokens {
public:
    static constexpr std::int64_t kLifetimeSeconds = 30LL * 24 * 3600;

    explicit Tokens(QByteArray secret) : _secret(std::move(secret)) {}

    QString issue(const QString &userID, std::int64_t generation, std::int64_t nowMs) const;

    enum class Verdict { valid, expired, invalid, malformed };
    struct Checked {
        Verdict verdict = Verdict::malformed;
        QString userID;
        std::int64_t generation = 0;
    };
    Checked check(const QString &token, std::int64_t nowMs) const;

private:
    QByteArray sign(const QByteArray &headerAndPayload) const;
    QByteArray _secret;
};

} // namespace localstack
