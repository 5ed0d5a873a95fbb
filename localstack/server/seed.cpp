/*
 * Fills an empty database with a demo organisation: units, accounts that share one password,
 * announcements, portals and a short chat history. seedDemo wraps seedAll in one transaction;
 * seedAll writes the plain tables with SQL and then sends the history through an ImStore whose
 * clock it moves by hand. Times are counted from the nowMs passed in, so the data looks a few days
 * old whenever it is made. The tables refer to each other by fixed ids, so units come before users
 * and users before messages.
 */
#include "localstack/server/seed.h"

#include "localstack/common/json.h"
#include "localstack/server/credentials.h"
#include "localstack/server/im_store.h"

namespace localstack {

namespace {

constexpr std::int64_t kMinute = 60'000;

struct Line {
    const char *from;
    const char *to; // a user id, or "" for the demo group
    const char *text;
};

// Sent from top to bottom, so this order is also the order in time. Each sender to the group must
// be its creator or one of the members given to createGroup.
const Line kHistory[] = {
    {"10002", "10001", "张伟，明天上午十点的评审会你能参加吗？"},
    {"10001", "10002", "可以，我会带上新版的设计稿。"},
    {"10004", "10001", "Hi Wei, the translation test went well. Thanks!"},
    {"10001", "", "大家好，这是演示项目组。"},
    {"10006", "", "Mingalaba! Glad to be here."},
    {"10002", "", "本周五前请提交周报。"},
};

// Declared here because seedDemo calls it before its definition further down.
void seedAll(Database &db, const QString &password, std::int64_t nowMs);

} // namespace

// The unit numbers must exist among the units in seedAll. User ids, emails and phones are read as
// Latin-1, so they must stay ASCII; nicknames and titles are read as UTF-8.
const std::vector<DemoUser> &demoUsers() {
    static const std::vector<DemoUser> users = {
        {"10001", "张伟", "zhang.wei@demo.local", "13800000001", "研发经理", 2, false},
        {"10002", "李娜", "li.na@demo.local", "13800000002", "产品经理", 2, false},
        {"10003", "王芳", "wang.fang@demo.local", "13800000003", "市场专员", 3, false},
        {"10004", "Anna de Vries", "anna@demo.local", "13800000004", "Translator", 4, false},
        {"10005", "Somchai Prasert", "somchai@demo.local", "13800000005", "Support", 4, false},
        {"10006", "Aung Min", "aung.min@demo.local", "13800000006", "Engineer", 2, false},
        {"10007", "陈静", "chen.jing@demo.local", "13800000007", "行政", 1, false},
        {"10008", "Tom Bakker", "tom@demo.local", "13800000008", "Administrator", 1, true},
    };
    return users;
}

void seedDemo(Database &db, const QString &password, std::int64_t nowMs) {
    // All of it or nothing: a failed seeding leaves an empty database to seed again.
    db.transact([&] { seedAll(db, password, nowMs); });
}

namespace {

void seedAll(Database &db, const QString &password, std::int64_t nowMs) {
    // Three days back: 3 * 24 * 60 minutes is 4320, or 259,200,000 ms.
    const std::int64_t start = nowMs - 3 * 24 * 60 * kMinute;
    // Nested in the transaction of seedDemo, which also covers the history and the "seeded" mark
    // below.
    db.transact([&] {
        const std::pair<int, const char *> units[] = {
            {1, "Sarn 演示公司"}, {2, "研发部"}, {3, "市场部"}, {4, "客服与翻译组"}};
        // Unit 1 is the root with a NULL parent, 2 and 3 hang under it and 4 under 3. Parents are
        // inserted before their children.
        for (const auto &[id, name] : units)
            db.exec(
                QStringLiteral("INSERT INTO units (id, parent_id, name) VALUES (?, ?, ?)"),
                {id, id == 1 ? QVariant() : QVariant(id == 4 ? 3 : 1), QString::fromUtf8(name)});
        const QString digest = clientDigestOf(password);
        for (const auto &u : demoUsers()) {
            // The digest is the same for the whole list, but the hash is made anew for each
            // account.
            const PasswordHash h = hashPassword(digest);
            db.exec(QStringLiteral("INSERT INTO users (user_id, email, phone, nickname, title, "
                                   "pw_salt, pw_hash, is_admin, created_at) VALUES (?, ?, ?, ?, "
                                   "?, ?, ?, ?, ?)"),
                    {QString::fromLatin1(u.userID), QString::fromLatin1(u.email),
                     QString::fromLatin1(u.phone), QString::fromUtf8(u.nickname),
                     QString::fromUtf8(u.title), h.salt, h.hash, int(u.admin), qlonglong(start)});
            db.exec(QStringLiteral("INSERT INTO user_units (user_id, unit_id) VALUES (?, ?)"),
                    {QString::fromLatin1(u.userID), u.unit});
        }
        // The publishers are ids from demoUsers. The three times lie one hour apart, the first at
        // start.
        db.exec(QStringLiteral("INSERT INTO announcements (id, title, body, important, "
                               "published_at, publisher_id) VALUES (1, ?, ?, 1, ?, '10008'), "
                               "(2, ?, ?, 0, ?, '10008'), (3, ?, ?, 0, ?, '10007')"),
                {QStringLiteral("欢迎使用 Sarn Me"),
                 QStringLiteral("这是本地演示环境，所有数据只保存在本机。"), qlonglong(start),
                 QStringLiteral("Office closed on Friday"),
                 QStringLiteral("The office is closed this Friday for maintenance."),
                 qlonglong(start + 60 * kMinute), QStringLiteral("年度体检通知"),
                 QStringLiteral("请在本月底前完成年度体检预约。"),
                 qlonglong(start + 120 * kMinute)});
        db.exec(QStringLiteral("INSERT INTO portals (id, title, url) VALUES (1, ?, ?), (2, ?, ?)"),
                {QStringLiteral("员工手册"), QStringLiteral("https://sarnme.example/handbook"),
                 QStringLiteral("IT Helpdesk"), QStringLiteral("https://sarnme.example/helpdesk")});
    });

    // History through the IM store itself, so it has the shape of real traffic.
    std::int64_t clock = start + 24 * 60 * kMinute;
    // The store reads clock by reference, so moving the variable moves the store's time. It begins
    // two days before nowMs.
    ImStore timed(db, [&clock] { return clock; });
    std::vector<Push> ignored;
    const Json group = timed.createGroup(
        QStringLiteral("10001"), Json{{"groupName", "演示项目组"}},
        {QStringLiteral("10002"), QStringLiteral("10004"), QStringLiteral("10006")}, ignored);
    const QString groupID = QString::fromStdString(group["groupID"].get<std::string>());
    int n = 0;
    for (const auto &line : kHistory) {
        // Seven minutes between messages: the sixth and last is sent 42 minutes after the group
        // was created.
        clock += 7 * kMinute;
        // client_msg_id is UNIQUE, so the counter gives each message its own, "seed_1" to
        // "seed_6".
        const Json message = {{"clientMsgID", "seed_" + std::to_string(++n)},
                              {"createTime", clock},
                              {"contentType", 101},
                              {"textElem", {{"content", line.text}}}};
        // Exactly one of receiver and group is passed filled in; the other is an empty QString.
        const bool toGroup = *line.to == '\0';
        timed.send(QString::fromLatin1(line.from), message,
                   toGroup ? QString() : QString::fromLatin1(line.to),
                   toGroup ? groupID : QString(), ignored);
    }
    // Written last and in the same transaction, so the mark is there only if the data is.
    db.setMeta(QStringLiteral("seeded"), QString::number(nowMs));
}

} // namespace

} // namespace localstack
