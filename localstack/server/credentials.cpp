/*
 * Handles the two proofs of identity the server accepts: password digests and signed tokens. A
 * password digest is run through PBKDF2 with a random salt and compared with the stored result. A
 * token is a header and claims signed with HMAC-SHA256, and checking it recomputes that signature
 * before the claims are read. The caller passes in the time, so the token code reads no clock.
 */
#include "localstack/server/credentials.h"

#include "localstack/common/json.h"

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace localstack {

namespace {

// Neither the rounds nor the hash size is stored with a password, so changing either makes the
// existing hashes stop matching.
constexpr int kPbkdf2Rounds = 60'000;
constexpr int kHashBytes = 32;
constexpr int kSaltBytes = 16;

QByteArray randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    auto *gen = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out[i] = char(gen->bounded(256));
    return out;
}

QByteArray derive(const QString &digest, const QByteArray &salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, digest.toLatin1(), salt,
                                              kPbkdf2Rounds, kHashBytes);
}

// Compares in time independent of where the texts differ.
bool sameBytes(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size()) return false;
    // Gathers the differing bits of all bytes, so the loop has no early exit.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

const auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

PasswordHash hashPassword(const QString &clientDigest) {
    PasswordHash h;
    h.salt = randomBytes(kSaltBytes);
    // Lower-cased here and in passwordMatches, so hex digits in either case give the same hash.
    h.hash = derive(clientDigest.toLower(), h.salt);
    return h;
}

bool passwordMatches(const QString &clientDigest, const PasswordHash &stored) {
    return sameBytes(derive(clientDigest.toLower(), stored.salt), stored.hash);
}

bool matchesNoAccount(const QString &clientDigest) {
    // Made once, with the sizes of a real entry, so that the derivation costs the same. Its result
    // is ignored.
    static const PasswordHash dummy{randomBytes(kSaltBytes), randomBytes(kHashBytes)};
    passwordMatches(clientDigest, dummy);
    return false;
}

QString clientDigestOf(const QString &password) {
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString randomText(int length) {
    // Leaves out characters that are easily confused, such as l, I, O, 0 and 1.
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString out;
    auto *gen = QRandomGenerator::system();
    // The array also holds the terminating NUL, hence sizeof minus one.
    for (int i = 0; i < length; ++i)
        out += QChar(alphabet[gen->bounded(int(sizeof(alphabet) - 1))]);
    return out;
}

QByteArray Tokens::sign(const QByteArray &headerAndPayload) const {
    return QMessageAuthenticationCode::hash(headerAndPayload, _secret, QCryptographicHash::Sha256)
        .toBase64(kB64);
}

QString Tokens::issue(const QString &userID, std::int64_t generation, std::int64_t nowMs) const {
    // JWT times are whole seconds: 1700000000500 ms gives "iat" 1700000000 and, 2592000 seconds
    // later, "exp" 1702592000.
    const std::int64_t now = nowMs / 1000;
    const Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    const Json claims = {{"UserID", userID.toStdString()},
                         {"PlatformID", 3},
                         {"iat", now},
                         {"exp", now + kLifetimeSeconds},
                         {"gen", generation}};
    const QByteArray body = QByteArray::fromStdString(header.dump()).toBase64(kB64) + '.' +
                            QByteArray::fromStdString(claims.dump()).toBase64(kB64);
    return QString::fromLatin1(body + '.' + sign(body));
}

Tokens::Checked Tokens::check(const QString &token, std::int64_t nowMs) const {
    const QByteArray raw = token.toLatin1();
    const QList<QByteArray> parts = raw.split('.');
    if (token.isEmpty() || parts.size() != 3) return {Verdict::malformed, {}};
    const QByteArray body = parts[0] + '.' + parts[1];
    // The signature covers the encoded text exactly as received. It is checked before decoding, so
    // claims that this secret did not sign are never parsed. The header is not read, so its "alg"
    // has no say.
    if (!sameBytes(sign(body), parts[2])) return {Verdict::invalid, {}};
    const auto decoded =
        QByteArray::fromBase64Encoding(parts[1], kB64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {Verdict::malformed, {}};
    const Json claims = parseJson(decoded.decoded.toStdString());
    const auto user = textAt(claims, "UserID");
    const auto exp = intAt(claims, "exp");
    const std::int64_t generation = intAt(claims, "gen").value_or(0);
    if (!user || !exp) return {Verdict::malformed, {}};
    const QString uid = QString::fromStdString(*user);
    // A token has expired at the very instant of "exp": with "exp" 100 it is valid at 99999 ms and
    // expired at 100000 ms. The user is still returned with that verdict.
    if (*exp * 1000 <= nowMs) return {Verdict::expired, uid, generation};
    return {Verdict::valid, uid, generation};
}

} // namespace localstack
