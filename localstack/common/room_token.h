#pragma once

// Access tokens of the room server: an HS256-signed JSON Web Token that the side server mints
// and the room server checks. Both sides share a per-install secret kept in the data folder.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace localstack {

// What a token lets its holder do in its room.
struct RoomGrants {
    bool roomJoin = true;
    bool canPublish = true;
    bool canSubscribe = true;
    bool canPublishData = true;
    bool operator==(const RoomGrants &) const = default;
};

struct RoomClaims {
    std::string room;
    std::string identity;
    std::string name;
    RoomGrants grants;
    // Seconds since the epoch.
    std::int64_t expiresAt = 0;
    bool operator==(const RoomClaims &) const = default;
};

enum class RoomTokenVerdict { valid, malformed, badSignature, expired };

struct CheckedRoomToken {
    RoomTokenVerdict verdict = RoomTokenVerdict::malformed;
    // Filled only when the verdict is `valid`.
    RoomClaims claims;
};

class RoomTokenSigner {
public:
    // The secret must not be empty.
    explicit RoomTokenSigner(QByteArray secret);

    std::string sign(const RoomClaims &claims) const;
    // `now` in seconds since the epoch.
    CheckedRoomToken verify(const std::string &token, std::int64_t now) const;

private:
    QByteArray mac(const QByteArray &signingInput) const;

    QByteArray _secret;
};

// The file in a data folder that holds the secret.
inline constexpr char kRoomSecretFile[] = "room-token.key";

// Reads the secret of the install from `dataDir`, creating it (random, readable by the owner
// alone) on first use. Two processes starting at once agree on one secret. Throws
// std::runtime_error when the folder cannot hold it.
QByteArray loadOrCreateRoomSecret(const QString &dataDir);

// The lifetime of a minted token.
inline constexpr std::int64_t kRoomTokenLifetimeSeconds = 6 * 3600;

} // namespace localstack
