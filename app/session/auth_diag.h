#pragma once

#include "kit/clock.h"
#include "kit/task.h"
#include "kit/value.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace sarn {

// One logged sign-in, session or connection event.
struct AuthEvent {
    // Microseconds since the epoch, UTC.
    std::int64_t tUs = 0;
    QString p; // phase
    QString r; // result
    std::optional<QString> c;
    std::optional<std::int64_t> n;
    std::optional<std::int64_t> ms;

    // {"t", "p", "r"} plus "c", "n" and "ms" when present, in that order.
    kit::Value toJson() const;
    // None when the value is no object, "t" is no date and time, or a field has a wrong type.
    static std::optional<AuthEvent> fromJson(const kit::Value &json);
    // "2025-01-02T03:04:05Z login.chat fail timeout code=7 120ms"
    QString line() const;
    // The ISO 8601 UTC form with "Z" and milliseconds, microseconds when they are not zero.
    QString isoTime() const;
};

// The small log of sign-in and connection events: the newest 120 in memory, and a JSON-lines
// file "auth_diag.jsonl" in the application-support folder that survives restarts. Nothing here
// fails its caller; a file that cannot be written leaves the log in memory only. Passwords,
// tokens, codes and request bodies never go in here: only phases, results, error categories
// and numbers.
class AuthDiag : public QObject {
public:
    static constexpr std::size_t kLimit = 120;
    static constexpr qint64 kRewriteBytes = 49'152;

    AuthDiag() = default;
    // The one instance of the app.
    static AuthDiag &I();

    struct Extra {
        std::optional<QString> category;
        std::optional<std::int64_t> code;
        std::exception_ptr error;
        std::optional<std::int64_t> ms;
    };
    // Returns at once; the line reaches the file later, in recording order. Without a category
    // or code, those of `error` are used.
    void record(QString phase, QString result, Extra extra = {});

    // Runs `op`, recording "ok" with its duration, or "fail" with the error and duration before
    // passing the same error on.
    template <class T> kit::Task<T> run(QString phase, kit::Task<T> op);

    // Reads the file once per instance: its events go in front of those recorded since.
    kit::Task<> load();
    // The events of the file's text, one JSON object a line, in order; broken lines are skipped.
    static std::deque<AuthEvent> readLog(const QByteArray &data);

    QString report(const QString &version) const;
    const std::deque<AuthEvent> &events() const { return _events; }

    // "<application support>/auth_diag.jsonl", or empty when the folder cannot be found.
    static QString filePath();

private:
    void drain();
    void writeOne(const AuthEvent &e);

    std::deque<AuthEvent> _events;
    std::deque<AuthEvent> _pending;
    bool _drainScheduled = false;
    bool _loaded = false;
    // What the file held before this instance first appended to it, and whether it rewrote
    // it: a later `load` must not read this instance's own events back a second time.
    std::optional<qint64> _bytesBeforeFirstWrite;
    bool _rewrote = false;
};

template <class T> kit::Task<T> AuthDiag::run(QString phase, kit::Task<T> op) {
    const std::int64_t start = kit::Clock::I().monotonic();
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(op);
            record(phase, QStringLiteral("ok"), {.ms = kit::Clock::I().monotonic() - start});
            co_return;
        } else {
            T value = co_await std::move(op);
            record(phase, QStringLiteral("ok"), {.ms = kit::Clock::I().monotonic() - start});
            co_return value;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    record(phase, QStringLiteral("fail"),
           {.error = failure, .ms = kit::Clock::I().monotonic() - start});
    std::rethrow_exception(failure);
}

} // namespace sarn
