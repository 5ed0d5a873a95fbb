/*
 * Mints and checks the signed tokens that admit a client to a room, and keeps the secret both
 * sides share on disk. A token is three base64url segments joined by dots: header, payload, and an
 * HMAC-SHA256 over the first two segments as they stand in the text. Signing and checking both go
 * through the same keyed hash, so they agree only when built from the same secret. Checking runs
 * from cheap to costly: size, shape, algorithm, signature, and only then claims and expiry.
 */
#include "localstack/common/room_token.h"

#include "localstack/common/json.h"

#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace localstack {

namespace {

constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr qsizetype kMaxTokenBytes = 8 * 1024;
constexpr int kSecretBytes = 32;

QByteArray b64(const QByteArray &raw) { return raw.toBase64(kB64); }

// Without the abort flag Qt skips characters outside the alphabet, and many different texts would
// decode to the same bytes. With it, one stray character gives none.
std::optional<QByteArray> unb64(const QByteArray &text) {
    auto r = QByteArray::fromBase64Encoding(text, kB64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return *r;
}

// Runs through the whole array with no early exit, so the time taken does not tell where the first
// difference lies.
bool sameBytes(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// An absent or non-boolean grant counts as false here, although the fields of RoomGrants default
// to true.
bool grantAt(const Json &grants, const char *key) { return flagAt(grants, key).value_or(false); }

} // namespace

RoomTokenSigner::RoomTokenSigner(QByteArray secret) : _secret(std::move(secret)) {
    if (_secret.isEmpty()) throw std::invalid_argument("empty room token secret");
}

QByteArray RoomTokenSigner::mac(const QByteArray &signingInput) const {
    return QMessageAuthenticationCode::hash(signingInput, _secret, QCryptographicHash::Sha256);
}

std::string RoomTokenSigner::sign(const RoomClaims &c) const {
    const Json header{{"alg", "HS256"}, {"typ", "JWT"}};
    const Json payload{{"sub", c.identity},
                       {"name", c.name},
                       {"room", c.room},
                       {"grants",
                        {{"roomJoin", c.grants.roomJoin},
                         {"canPublish", c.grants.canPublish},
                         {"canSubscribe", c.grants.canSubscribe},
                         {"canPublishData", c.grants.canPublishData}}},
                       {"exp", c.expiresAt}};
    const QByteArray input = b64(QByteArray::fromStdString(header.dump())) + '.' +
                             b64(QByteArray::fromStdString(payload.dump()));
    return (input + '.' + b64(mac(input))).toStdString();
}

// The result starts out as malformed, so each plain `return out` below reports that verdict with
// empty claims.
CheckedRoomToken RoomTokenSigner::verify(const std::string &token, std::int64_t now) const {
    CheckedRoomToken out;
    if (token.empty() || token.size() > std::size_t(kMaxTokenBytes)) return out;
    const QByteArray raw = QByteArray::fromStdString(token);
    const QList<QByteArray> parts = raw.split('.');
    if (parts.size() != 3) return out;
    const auto headerBytes = unb64(parts[0]);
    const auto payloadBytes = unb64(parts[1]);
    const auto signature = unb64(parts[2]);
    if (!headerBytes || !payloadBytes || !signature) return out;
    const Json header = parseJson(headerBytes->toStdString(), 4);
    // A missing "alg" is refused too, since an empty optional differs from the text. The token
    // cannot choose another algorithm.
    if (!header.is_object() || textAt(header, "alg") != "HS256") return out;
    // The signature is checked before anything of the payload is believed.
    if (!sameBytes(*signature, mac(parts[0] + '.' + parts[1]))) {
        out.verdict = RoomTokenVerdict::badSignature;
        return out;
    }
    const Json payload = parseJson(payloadBytes->toStdString(), 4);
    const auto identity = textAt(payload, "sub");
    const auto room = textAt(payload, "room");
    const auto exp = intAt(payload, "exp");
    if (!identity || identity->empty() || !room || room->empty() || !exp) return out;
    // The expiry second itself is already too late: with exp 1000, a check at 999 passes and one
    // at 1000 is expired.
    if (*exp <= now) {
        out.verdict = RoomTokenVerdict::expired;
        return out;
    }
    RoomClaims c;
    c.identity = *identity;
    c.room = *room;
    c.name = textAt(payload, "name").value_or("");
    c.expiresAt = *exp;
    // Without a grants object all four rights come out false.
    const Json grants =
        payload.is_object() && payload.contains("grants") ? payload["grants"] : Json::object();
    c.grants.roomJoin = grantAt(grants, "roomJoin");
    c.grants.canPublish = grantAt(grants, "canPublish");
    c.grants.canSubscribe = grantAt(grants, "canSubscribe");
    c.grants.canPublishData = grantAt(grants, "canPublishData");
    out.verdict = RoomTokenVerdict::valid;
    out.claims = std::move(c);
    return out;
}

QByteArray loadOrCreateRoomSecret(const QString &dataDir) {
    if (!QDir().mkpath(dataDir)) throw std::runtime_error("cannot create " + dataDir.toStdString());
    const QString path = QDir(dataDir).filePath(QString::fromLatin1(kRoomSecretFile));
    const QByteArray native = QFile::encodeName(path);
    // Created exclusively with owner-only rights, so a racing second process reads the first
    // one's secret instead of writing its own.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A failed open is not an error yet: usually the file exists already, and the loop below reads
    // it. The creator reads its own file back the same way.
    if (fd >= 0) {
        QByteArray bytes(kSecretBytes, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                              kSecretBytes / 4);
        const QByteArray text = bytes.toHex() + '\n';
        const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::close(fd);
        // A partial file left behind would make later starts wait for a full secret that never
        // comes.
        if (!written) {
            QFile::remove(path);
            throw std::runtime_error("cannot write " + path.toStdString());
        }
    }
    // Up to 50 tries 20 ms apart, about one second in all. A complete file holds 64 hex digits
    // once trimmed; another length means try again, while a file that cannot be opened ends the
    // loop at once.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) break;
        const QByteArray text = f.readAll().trimmed();
        if (text.size() == kSecretBytes * 2) return QByteArray::fromHex(text);
        // Another process is still writing it.
        ::usleep(20'000);
    }
    throw std::runtime_error("cannot read " + path.toStdString());
}

} // namespace localstack
