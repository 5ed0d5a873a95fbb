/*
 * Keeps the newest sign-in and connection events in memory and mirrors them to a file as JSON
 * lines. An event enters through record, which puts it in the in-memory list and in a pending
 * queue; a drain queued on the event loop later appends the pending ones to the file. Once the
 * file has grown past a size limit, it is replaced by the contents of the in-memory list. load
 * puts the file's older events in front of those already recorded, and relies on two notes left by
 * the writer to avoid reading this instance's own lines back.
 */
#include "app/session/auth_diag.h"

#include "app/session/auth_errors.h"
#include "kit/clock.h"
#include "kit/json_read.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>

namespace sarn {

namespace {

// ISO 8601 dates and times as logs write them: date, optional time with fraction, optional "Z"
// or offset. Without a zone the time is local.
std::optional<std::int64_t> parseTimeUs(const QString &text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d\d)-(\d\d)(?:[T ](\d\d):(\d\d)(?::(\d\d)(?:[.,](\d{1,9}))?)?\s*(Z|z|[+-]\d\d(?::?\d\d)?)?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const QString zone = m.captured(8);
    QDateTime dt;
    if (zone.isEmpty() && m.capturedLength(4) > 0) {
        dt = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.isEmpty() || zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0) {
        // A date without a time comes here as well, so "2025-01-02" is midnight UTC, while
        // "2025-01-02 03:04" is local time.
        dt = QDateTime(date, time, Qt::UTC);
    } else {
        // The sign is cut off and the colon is optional: "+05:30" gives "0530", which is (5 * 60 +
        // 30) * 60 = 19800 seconds. "+08" has no minutes, and they count as 0.
        QString digits = zone.mid(1);
        digits.remove(QChar(':'));
        const int offset = (digits.left(2).toInt() * 60 + digits.mid(2, 2).toInt()) * 60;
        dt = QDateTime(date, time, Qt::OffsetFromUTC,
                       zone.startsWith(QChar('-')) ? -offset : offset);
    }
    if (!dt.isValid()) return std::nullopt;
    // Padded or cut to six digits to make microseconds: "5" becomes 500000, "123456789" becomes
    // 123456, and no fraction is 0. dt holds whole seconds only, so nothing is counted twice.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    return dt.toMSecsSinceEpoch() * 1000 + fraction.toLongLong();
}

QByteArray jsonLine(const AuthEvent &e) {
    return QByteArray::fromStdString(e.toJson().dump()) + '\n';
}

} // namespace

QString AuthEvent::isoTime() const {
    // Rounds down before 1970 too, which keeps us within 0 to 999: tUs = -1 gives ms = -1 and us =
    // 999, where plain division would give 0 and -1.
    const std::int64_t ms = tUs >= 0 ? tUs / 1000 : (tUs - 999) / 1000;
    const int us = int(tUs - ms * 1000);
    QString out = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
                      .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (us != 0) out += QStringLiteral("%1").arg(us, 3, 10, QChar('0'));
    return out + QChar('Z');
}

kit::Value AuthEvent::toJson() const {
    kit::Value j = kit::Value::object();
    j["t"] = isoTime().toStdString();
    j["p"] = p.toStdString();
    j["r"] = r.toStdString();
    if (c) j["c"] = c->toStdString();
    if (n) j["n"] = *n;
    if (ms) j["ms"] = *ms;
    return j;
}

std::optional<AuthEvent> AuthEvent::fromJson(const kit::Value &json) {
    if (!json.is_object()) return std::nullopt;
    AuthEvent e;
    // A key whose value is null counts as missing.
    const auto field = [&](const char *key) -> const kit::Value * {
        auto it = json.find(key);
        return it == json.end() || it->is_null() ? nullptr : &*it;
    };
    const kit::Value *t = field("t");
    // A missing time turns into "null", which does not parse, so the event is rejected. A missing
    // phase or result is kept as the text "null" instead.
    auto when = parseTimeUs(QString::fromStdString(t ? kit::textOf(*t) : "null"));
    if (!when) return std::nullopt;
    e.tUs = *when;
    const kit::Value *p = field("p");
    const kit::Value *r = field("r");
    e.p = QString::fromStdString(p ? kit::textOf(*p) : "null");
    e.r = QString::fromStdString(r ? kit::textOf(*r) : "null");
    if (const kit::Value *c = field("c")) {
        if (!c->is_string()) return std::nullopt;
        e.c = QString::fromStdString(c->get<std::string>());
    }
    const auto integer = [](const kit::Value *v) { return kit::truncatedInt64(*v); };
    if (const kit::Value *n = field("n")) {
        if (!n->is_number()) return std::nullopt;
        e.n = integer(n);
    }
    if (const kit::Value *ms = field("ms")) {
        if (!ms->is_number()) return std::nullopt;
        e.ms = integer(ms);
    }
    return e;
}

QString AuthEvent::line() const {
    QString out = isoTime().left(19) + QStringLiteral("Z ") + p + QChar(' ') + r;
    if (c) out += QChar(' ') + *c;
    if (n) out += QStringLiteral(" code=") + QString::number(*n);
    if (ms) out += QChar(' ') + QString::number(*ms) + QStringLiteral("ms");
    return out;
}

AuthDiag &AuthDiag::I() {
    static AuthDiag *diag = new AuthDiag(); // lives to the end of the process
    return *diag;
}

QString AuthDiag::filePath() {
    try {
        return platform::Paths::applicationSupport() + QStringLiteral("/auth_diag.jsonl");
    } catch (const std::exception &) {
        return {};
    }
}

void AuthDiag::record(QString phase, QString result, Extra extra) {
    AuthEvent e;
    e.tUs = kit::Clock::I().now() * 1000;
    e.p = std::move(phase);
    e.r = std::move(result);
    e.c = extra.category;
    e.n = extra.code;
    e.ms = extra.ms;
    if (extra.error) {
        if (!e.c) e.c = QString::fromStdString(categoryOf(extra.error));
        if (!e.n) e.n = errorCodeOf(extra.error);
    }
    _events.push_back(e);
    while (_events.size() > kLimit)
        _events.pop_front();
    _pending.push_back(std::move(e));
    // One queued drain serves every event recorded before it runs, so a burst of calls schedules a
    // single one.
    if (!_drainScheduled) {
        _drainScheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    }
}

void AuthDiag::drain() {
    _drainScheduled = false;
    while (!_pending.empty()) {
        AuthEvent e = std::move(_pending.front());
        _pending.pop_front();
        writeOne(e);
    }
}

void AuthDiag::writeOne(const AuthEvent &e) {
    const QString path = filePath();
    if (path.isEmpty()) return;
    QFile file(path);
    // Measured once, before the first append: load cuts the file's text at this length and so sees
    // only what was there before.
    if (!_bytesBeforeFirstWrite) _bytesBeforeFirstWrite = file.exists() ? file.size() : 0;
    // An event that cannot be written is not queued again; it stays in _events as long as the
    // limit allows.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    if (file.write(jsonLine(e)) < 0) return;
    const qint64 size = file.size();
    file.close();
    // Both conditions matter: with fewer than 120 events in memory, older ones may exist only in
    // the file, and a rewrite would lose them.
    if (_events.size() < kLimit || size <= kRewriteBytes) return;
    QByteArray all;
    for (const auto &kept : _events)
        all += jsonLine(kept);
    // Replaced in one step: a crash or a full disk mid-write leaves the old log, never a cut one.
    QSaveFile rewrite(path);
    if (!rewrite.open(QIODevice::WriteOnly)) return;
    // Without a commit QSaveFile discards its temporary file. _rewrote then stays false, because
    // the log on disk is still the appended one.
    if (rewrite.write(all) != all.size() || !rewrite.commit()) return;
    _rewrote = true;
}

kit::Task<> AuthDiag::load() {
    if (_loaded) co_return;
    // Set before reading, so a failed read is not tried again.
    _loaded = true;
    const QString path = filePath();
    if (path.isEmpty() || _rewrote) co_return;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) co_return;
    QByteArray data = file.readAll();
    // If the file held 800 bytes and this instance then appended 100, only the first 800 are read;
    // the events in the rest were recorded here.
    if (_bytesBeforeFirstWrite) data.truncate(*_bytesBeforeFirstWrite);
    std::deque<AuthEvent> loaded = readLog(data);
    for (auto &e : _events)
        loaded.push_back(std::move(e));
    // With 110 events from the file and 20 recorded since, the 10 oldest go.
    while (loaded.size() > kLimit)
        loaded.pop_front();
    _events = std::move(loaded);
}

std::deque<AuthEvent> AuthDiag::readLog(const QByteArray &data) {
    std::deque<AuthEvent> loaded;
    for (const QByteArray &line : data.split('\n')) {
        // jsonLine ends its text with a newline, so the split leaves an empty last piece.
        if (line.trimmed().isEmpty()) continue;
        try {
            // Read within the limits for outside JSON: a damaged file with a deeply nested line
            // would otherwise exhaust the stack when the line's fields are written as text.
            const kit::Value json = kit::readJson(std::string_view(line.constData(), line.size()));
            // Valid JSON that is not an event gives none rather than an exception, and is skipped
            // as well.
            if (auto e = AuthEvent::fromJson(json)) loaded.push_back(std::move(*e));
        } catch (const std::exception &) {
            // A broken line is skipped.
        }
    }
    return loaded;
}

QString AuthDiag::report(const QString &version) const {
    const QString now =
        AuthEvent{kit::Clock::I().now() * 1000, {}, {}, {}, {}, {}}.isoTime().left(19);
    QString out = QStringLiteral("Sarn Me 连接诊断\n");
    out += QStringLiteral("app ") + version + QStringLiteral(" · ") + QSysInfo::productType() +
           QChar(' ') + QSysInfo::productVersion().split(QChar(' ')).value(0) + QChar('\n');
    out += QStringLiteral("生成于 ") + now + QStringLiteral("Z\n");
    for (const auto &e : _events)
        out += e.line() + QChar('\n');
    return out;
}

} // namespace sarn
