// Room access tokens: what a signed token carries, what makes one fail, and the shared secret
// file of an install.

#include "localstack/common/room_token.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace localstack;

// Signs claims, verifies the tokens against a given time and checks the secret file on disk. The
// time is an argument of verify, so the outcome does not depend on the machine's clock. Verdicts
// are compared exactly, which keeps a token that cannot be read apart from one with a wrong
// signature or one that is too old.
constexpr std::int64_t kNow = 1'800'000'000;

RoomClaims sample() {
    RoomClaims c;
    c.room = "call_abc";
    c.identity = "u1";
    c.name = "张伟";
    c.grants.canPublishData = false;
    c.expiresAt = kNow + 60;
    return c;
}

// The length stays the same and the last character always differs: 'A' becomes 'B', anything else
// becomes 'A'.
std::string flipLast(std::string token) {
    token.back() = token.back() == 'A' ? 'B' : 'A';
    return token;
}

TEST(RoomTokenTest, ASignedTokenGivesBackItsClaims) {
    const RoomTokenSigner signer("secret-1");
    const auto checked = signer.verify(signer.sign(sample()), kNow);
    ASSERT_EQ(checked.verdict, RoomTokenVerdict::valid);
    EXPECT_EQ(checked.claims, sample());
}

TEST(RoomTokenTest, TokensThatMustNotOpenARoom) {
    const RoomTokenSigner signer("secret-1");
    const RoomTokenSigner other("secret-2");
    const std::string good = signer.sign(sample());
    const auto dot = good.find('.');
    RoomClaims forged = sample();
    forged.room = "call_other";
    // Just the payload of this token is used. The middle cut starts at its first dot and stops
    // before its last, and the tail brings the last dot along, so the spliced token still has
    // three parts.
    const std::string forgedPayload = other.sign(forged);
    // The header and signature of a good token around another payload.
    const std::string spliced =
        good.substr(0, dot) +
        forgedPayload.substr(forgedPayload.find('.'),
                             forgedPayload.rfind('.') - forgedPayload.find('.')) +
        good.substr(good.rfind('.'));
    // The good token expires at kNow + 60 and is already refused at that very second.
    const struct {
        const char *what;
        std::string token;
        std::int64_t now;
        RoomTokenVerdict verdict;
    } cases[] = {
        {"other secret", other.sign(sample()), kNow, RoomTokenVerdict::badSignature},
        {"changed signature", flipLast(good), kNow, RoomTokenVerdict::badSignature},
        {"other payload", spliced, kNow, RoomTokenVerdict::badSignature},
        {"expired", good, kNow + 60, RoomTokenVerdict::expired},
        {"empty", "", kNow, RoomTokenVerdict::malformed},
        {"two parts", good.substr(0, good.rfind('.')), kNow, RoomTokenVerdict::malformed},
        {"not base64", "a$b.c$d.e$f", kNow, RoomTokenVerdict::malformed},
        {"unsigned", "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1MSJ9.", kNow, RoomTokenVerdict::malformed},
        {"huge", std::string(20'000, 'a'), kNow, RoomTokenVerdict::malformed},
    };
    for (const auto &c : cases)
        EXPECT_EQ(signer.verify(c.token, c.now).verdict, c.verdict) << c.what;
}

TEST(RoomTokenTest, TheSecretFileIsMadeOnceAndKeptPrivate) {
    QTemporaryDir dir;
    // The data directory does not exist yet, so the first call has to create it along with the
    // file; the second must read the same 32 bytes back.
    const QByteArray first = loadOrCreateRoomSecret(dir.path() + "/data");
    const QByteArray second = loadOrCreateRoomSecret(dir.path() + "/data");
    EXPECT_EQ(first.size(), 32);
    EXPECT_EQ(first, second);
    struct stat st {};
    const QByteArray path = QFile::encodeName(dir.path() + "/data/" + kRoomSecretFile);
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    // The mask leaves the permission bits: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another install gets a secret of its own.
    QTemporaryDir another;
    EXPECT_NE(loadOrCreateRoomSecret(another.path()), first);
}

} // namespace
