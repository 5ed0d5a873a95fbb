#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <stdexcept>
#include <string>

namespace localstack {

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server's SQLite file: opened in WAL mode with foreign keys on, created and migrated to the
// current schema on open. One connection, used from the server's thread only.
class Database {
public:
    static constexpr int kSchemaVersion = 2;

    explicit Database(const QString &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs one statement with positional bindings; throws DbError on failure.
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});
    // The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &binds = {});

    // Runs `work` in one transaction: committed when it returns, rolled back when it throws.
    // Every request that writes runs in exactly one of these, so a crash loses at most the
    // request in flight and never half of one. A nested call joins the outer transaction.
    template <class F> auto transact(F &&work) -> decltype(work()) {
        if (_depth > 0) {
            ++_depth;
            struct Leave {
                int &depth;
                ~Leave() { --depth; }
            } leave{_depth};
            return work();
        }
        begin();
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                commit();
            } else {
                auto result = work();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    int schemaVersion();
    QString path() const { return _path; }
    // "ok" when SQLite finds the file sound.
    QString integrityCheck();

    // A value of the `meta` table, or `fallback`.
    QString meta(const QString &key, const QString &fallback = {});
    void setMeta(const QString &key, const QString &value);

private:
    void begin();
    void commit();
    void rollback();
    void migrate();

    QString _path;
    QString _name;
    int _depth = 0;
    QSqlDatabase _db;
};

} // namespace localstack
