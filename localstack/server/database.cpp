#include "localstack/server/database.h"

#include "localstack/server/schema.h"

#include <QAtomicInt>
#include <QSqlError>

namespace localstack {

namespace {

QString nextConnectionName() {
    // Qt keeps connections in a registry by name, and adding a name again replaces the earlier
    // one. The counter keeps several databases in a process apart.
    static QAtomicInt counter;
    return QStringLiteral("localstack_%1").arg(counter.fetchAndAddRelaxed(1));
}

[[noreturn]] void fail(const QString &what, const QSqlError &error) {
    throw DbError((what + QStringLiteral(": ") + error.text()).toStdString());
}

} // namespace

Database::Database(const QString &path) : _path(path), _name(nextConnectionName()) {
    _db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
    _db.setDatabaseName(path);
    // A writer that finds the file locked waits instead of failing at once.
    _db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    try {
        if (!_db.open()) fail(QStringLiteral("open ") + path, _db.lastError());
        // WAL: a committed transaction is in the log before the commit returns, so killing the
        // process afterwards loses nothing; FULL syncs the log at each commit.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        migrate();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the connection is taken down
        // here too.
        _db.close();
        _db = QSqlDatabase();
        QSqlDatabase::removeDatabase(_name);
        throw;
    }
}

Database::~Database() {
    _db.close();
    // The handle must be let go before removeDatabase(), which expects no remaining user of the
    // connection.
    _db = QSqlDatabase();
    QSqlDatabase::removeDatabase(_name);
}

QSqlQuery Database::exec(const QString &sql, const QVariantList &binds) {
    QSqlQuery q(_db);
    if (!q.prepare(sql)) fail(QStringLiteral("prepare"), q.lastError());
    for (const auto &b : binds) {
        // An empty QString is often a null one; text columns hold '' for "none", never NULL.
        if (b.typeId() == QMetaType::QString && b.toString().isNull())
            q.addBindValue(QStringLiteral(""));
        else
            q.addBindValue(b);
    }
    if (!q.exec()) fail(QStringLiteral("exec"), q.lastError());
    return q;
}

QVariant Database::scalar(const QString &sql, const QVariantList &binds) {
    QSqlQuery q = exec(sql, binds);
    return q.next() ? q.value(0) : QVariant();
}

void Database::begin() {
    if (!_db.transaction()) fail(QStringLiteral("begin"), _db.lastError());
    // Set once the transaction is really open, so a failed begin leaves the depth at 0.
    _depth = 1;
}

void Database::commit() {
    // Cleared first: if the commit fails, the exception reaches transact(), which rolls back.
    _depth = 0;
    if (!_db.commit()) fail(QStringLiteral("commit"), _db.lastError());
}

void Database::rollback() {
    _depth = 0;
    // The result is ignored, so that the error that led here is the one the caller sees.
    _db.rollback();
}

int Database::schemaVersion() { return scalar(QStringLiteral("PRAGMA user_version")).toInt(); }

QString Database::integrityCheck() {
    return scalar(QStringLiteral("PRAGMA integrity_check")).toString();
}

QString Database::meta(const QString &key, const QString &fallback) {
    const QVariant v = scalar(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key});
    // The fallback stands in for a missing row; a stored empty value is returned as it is.
    return v.isValid() ? v.toString() : fallback;
}

void Database::setMeta(const QString &key, const QString &value) {
    exec(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE "
                        "SET value = excluded.value"),
         {key, value});
}

void Database::migrate() {
    const int version = schemaVersion();
    if (version > kSchemaVersion)
        throw DbError("the database was written by a newer server (schema " +
                      std::to_string(version) + ")");
    if (version == kSchemaVersion) return;
    // A new file has version 0 and runs both steps, while version 1 runs just the second. The
    // version number is written in the same transaction, so a failure leaves the old schema with
    // its old number.
    transact([&] {
        if (version < 1) {
            for (const auto &statement : schemaV1())
                exec(statement);
        }
        if (version < 2) {
            for (const auto &statement : schemaV2())
                exec(statement);
        }
        // PRAGMA takes no bound values; the number is ours.
        exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    });
}

} // namespace localstack
