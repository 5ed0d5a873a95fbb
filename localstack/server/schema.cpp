/*
 * Holds the database layout as ordered lists of SQLite statements, one list for each step between
 * schema versions, and runs none of them itself. The second list alters a table that the first
 * creates, so they have to be run in order, and each once: neither list tests whether its work is
 * already done. Both functions build their list on the first call and hand out a reference to the
 * same one afterwards. The handlers and the seeding name these columns in their own SQL, so a
 * renamed column has to be changed there too.
 */
#include "localstack/server/schema.h"

namespace localstack {

// Version 1. Times are milliseconds since the epoch. Conversation ids: "si_<a>_<b>" (the two
// user ids in ascending order) and "sg_<groupID>".
const QStringList &schemaV1() {
    // messages.seq is AUTOINCREMENT, so a number is not used again even after its row is gone;
    // read_seq, cleared_seq and deleted_messages hold such numbers and would otherwise come to
    // mean a different message. Numbering starts at 1, so the defaults 0 and -1 lie below the
    // first message. The composite primary keys do work as well: those of announcement_reads and
    // translations are what INSERT OR IGNORE runs into, and consent's key is the target of its ON
    // CONFLICT. The index can only be created after messages.
    static const QStringList statements = {
        "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "CREATE TABLE units (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES units(id), "
        "name TEXT NOT NULL)",
        "CREATE TABLE users (user_id TEXT PRIMARY KEY, email TEXT UNIQUE, phone TEXT UNIQUE, "
        "nickname TEXT NOT NULL, face_url TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT "
        "'', ex TEXT NOT NULL DEFAULT '', pw_salt BLOB NOT NULL, pw_hash BLOB NOT NULL, lang TEXT "
        "NOT NULL DEFAULT 'zh', is_admin INTEGER NOT NULL DEFAULT 0, must_change INTEGER NOT NULL "
        "DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL)",
        "CREATE TABLE user_units (user_id TEXT NOT NULL REFERENCES users(user_id), unit_id "
        "INTEGER NOT NULL REFERENCES units(id), PRIMARY KEY (user_id, unit_id))",
        "CREATE TABLE groups_ (group_id TEXT PRIMARY KEY, name TEXT NOT NULL, notification TEXT "
        "NOT NULL DEFAULT '', introduction TEXT NOT NULL DEFAULT '', face_url TEXT NOT NULL "
        "DEFAULT '', owner_id TEXT NOT NULL, creator_id TEXT NOT NULL, created_at INTEGER NOT "
        "NULL, status INTEGER NOT NULL DEFAULT 0, notification_time INTEGER NOT NULL DEFAULT 0, "
        "notification_user TEXT NOT NULL DEFAULT '')",
        "CREATE TABLE group_members (group_id TEXT NOT NULL REFERENCES groups_(group_id), "
        "user_id TEXT NOT NULL REFERENCES users(user_id), role_level INTEGER NOT NULL, join_time "
        "INTEGER NOT NULL, inviter_id TEXT NOT NULL DEFAULT '', PRIMARY KEY (group_id, user_id))",
        "CREATE TABLE messages (seq INTEGER PRIMARY KEY AUTOINCREMENT, conversation_id TEXT NOT "
        "NULL, client_msg_id TEXT NOT NULL UNIQUE, server_msg_id TEXT NOT NULL UNIQUE, send_id "
        "TEXT NOT NULL, recv_id TEXT NOT NULL DEFAULT '', group_id TEXT NOT NULL DEFAULT '', "
        "session_type INTEGER NOT NULL, content_type INTEGER NOT NULL, send_time INTEGER NOT "
        "NULL, search_text TEXT NOT NULL DEFAULT '', body TEXT NOT NULL, revoked_by TEXT NOT NULL "
        "DEFAULT '', revoke_time INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX messages_by_conversation ON messages (conversation_id, seq)",
        // Each user's view of a conversation: what was read, pinned, muted, hidden or cleared.
        "CREATE TABLE conversation_state (user_id TEXT NOT NULL, conversation_id TEXT NOT NULL, "
        "read_seq INTEGER NOT NULL DEFAULT 0, cleared_seq INTEGER NOT NULL DEFAULT 0, "
        "hidden_seq INTEGER NOT NULL DEFAULT -1, pinned INTEGER NOT NULL DEFAULT 0, recv_opt "
        "INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (user_id, conversation_id))",
        "CREATE TABLE deleted_messages (user_id TEXT NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY "
        "(user_id, seq))",
        "CREATE TABLE blacklist (owner_id TEXT NOT NULL, blocked_id TEXT NOT NULL, created_at "
        "INTEGER NOT NULL, PRIMARY KEY (owner_id, blocked_id))",
        "CREATE TABLE remarks (owner_id TEXT NOT NULL, target_id TEXT NOT NULL, remark TEXT NOT "
        "NULL, PRIMARY KEY (owner_id, target_id))",
        "CREATE TABLE announcements (id INTEGER PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT "
        "NULL, important INTEGER NOT NULL DEFAULT 0, published_at INTEGER NOT NULL, publisher_id "
        "TEXT NOT NULL, blocks TEXT NOT NULL DEFAULT '[]')",
        "CREATE TABLE announcement_reads (announcement_id INTEGER NOT NULL REFERENCES "
        "announcements(id), user_id TEXT NOT NULL, read_at INTEGER NOT NULL, PRIMARY KEY "
        "(announcement_id, user_id))",
        "CREATE TABLE translations (server_msg_id TEXT NOT NULL, lang TEXT NOT NULL, text TEXT "
        "NOT NULL, PRIMARY KEY (server_msg_id, lang))",
        "CREATE TABLE consent (user_id TEXT PRIMARY KEY, version TEXT NOT NULL, accepted "
        "INTEGER NOT NULL)",
        "CREATE TABLE portals (id INTEGER PRIMARY KEY, title TEXT NOT NULL, url TEXT NOT NULL, "
        "logo TEXT NOT NULL DEFAULT '')",
        "CREATE TABLE access_requests (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT "
        "NOT NULL, org TEXT NOT NULL, lang TEXT NOT NULL, note TEXT NOT NULL, unit_id INTEGER, "
        "created_at INTEGER NOT NULL)",
        "CREATE TABLE reports (id INTEGER PRIMARY KEY, reporter_id TEXT NOT NULL, target_id TEXT "
        "NOT NULL, reason TEXT NOT NULL, created_at INTEGER NOT NULL)",
        "CREATE TABLE files (id TEXT PRIMARY KEY, owner_id TEXT NOT NULL, name TEXT NOT NULL, "
        "content_type TEXT NOT NULL, size INTEGER NOT NULL, created_at INTEGER NOT NULL)",
    };
    // The list is static, so the reference stays valid after the return.
    return statements;
}

// A user's tokens carry the generation they were issued in; raising it (password change,
// account deletion) revokes every token issued before.
const QStringList &schemaV2() {
    // SQLite adds a NOT NULL column only with a default that is not NULL, and existing rows take
    // that default, so accounts from version 1 start at generation 0. The column must not be added
    // to the version 1 list as well: a new database runs through both lists, and this statement
    // would then fail on a duplicate column.
    static const QStringList statements = {
        "ALTER TABLE users ADD COLUMN token_generation INTEGER NOT NULL DEFAULT 0",
    };
    return statements;
}

} // namespace localstack
