#pragma once

#include "localstack/server/database.h"

#include <QString>

#include <cstdint>

namespace localstack {

struct DemoUser {
    const char *userID;
    const char *nickname;
    const char *email;
    const char *phone;
    const char *title;
    int unit;
    bool admin;
};

// The demo organisation's people, in seeding order.
const std::vector<DemoUser> &demoUsers();

// Fills an empty database with the demo organisation: units, users (all with `password`), one
// group, a few announcements and portals, and some history. Marks the database as seeded.
void seedDemo(Database &db, const QString &password, std::int64_t nowMs);

} // namespace localstack
