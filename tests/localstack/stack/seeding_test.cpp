// The database is created, seeded once, kept across starts, reset on request, and refused when
// a newer server wrote it.

#include "tests/localstack/stack/stack_fixture.h"

#include <QDateTime>
#include <QSqlQuery>

namespace {

// Adds a row count read straight from the running server's database, which the tests compare
// before and after a start or a reset.
class SeedingTest : public stack_test::StackTest {
protected:
    qlonglong messages() {
        return server->db().scalar("SELECT COUNT(*) FROM messages").toLongLong();
    }
};

} // namespace

TEST_F(SeedingTest, AStartKeepsTheDataAndAResetSeedsAfresh) {
    std::vector<localstack::Push> ignored;
    // This message is the one row the demo history lacks, so it tells a kept database from a
    // reseeded one: with n seeded rows the count is n + 1 here, and n again after the reset.
    server->im().send("10001",
                      localstack::Json{{"clientMsgID", "kept"},
                                       {"contentType", 101},
                                       {"textElem", {{"content", "still here"}}}},
                      "10002", {}, ignored);
    const qlonglong before = messages();
    // Builds a second server over the same folder without asking for a reset.
    start();
    EXPECT_TRUE(server->seededPassword().isEmpty()) << "an existing database is not seeded again";
    EXPECT_EQ(messages(), before);

    localstack::ServerOptions o;
    o.dataDir = dir.path();
    o.reset = true;
    server = std::make_unique<localstack::LocalServer>(o);
    server->start();
    EXPECT_FALSE(server->seededPassword().isEmpty());
    // `password` was read by the fixture from the copied template, so it still holds the one from
    // the first seeding.
    EXPECT_NE(server->seededPassword(), password) << "a fresh random password";
    EXPECT_EQ(messages(), before - 1) << "the demo history only";
    QFile pw(dir.filePath(localstack::LocalServer::kDemoPasswordFile));
    ASSERT_TRUE(pw.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(pw.readAll()).trimmed(), server->seededPassword());
    // The mask keeps just the group and other read bits, so the owner's own permissions don't
    // matter.
    EXPECT_EQ(pw.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0)
        << "only the user may read the password";
}

TEST_F(SeedingTest, ADatabaseOfANewerSchemaIsRefusedAndLeftAsItIs) {
    // One above the known version is the smallest value that counts as newer.
    server->db().exec(
        QStringLiteral("PRAGMA user_version = %1").arg(localstack::Database::kSchemaVersion + 1));
    // The old server goes first, so that `newer` is alone on the folder when it reads the raised
    // version.
    server.reset();
    localstack::ServerOptions o;
    o.dataDir = dir.path();
    localstack::LocalServer newer(o);
    EXPECT_THROW(newer.start(), localstack::DbError);
    // Opening the file directly must fail as well, which shows that the refused start neither
    // lowered the version nor replaced the file.
    EXPECT_THROW(localstack::Database(dir.filePath("localstack.db")), localstack::DbError)
        << "still the newer version: nothing was migrated down";
}

TEST_F(SeedingTest, AnnouncementsGiveTheirTimeInSecondsOfTheSeedingDay) {
    const auto r = http("GET", "/v1/announcements", {}, bearer(tokenOf("10001")));
    ASSERT_EQ(r.status, 200);
    const auto list = localstack::parseJson(r.body.toStdString())["announcements"];
    ASSERT_EQ(list.size(), 3u);
    const qint64 nowS = QDateTime::currentSecsSinceEpoch();
    for (const auto &a : list) {
        const qint64 t = a["publishedAt"].get<qint64>();
        // The bounds are loose enough for the spread of the demo dates, yet a time in
        // milliseconds, about a thousand times larger, would break the upper one.
        EXPECT_GT(t, nowS - 30 * 24 * 3600) << a.dump();
        EXPECT_LT(t, nowS + 2 * 24 * 3600) << a.dump();
    }
}
