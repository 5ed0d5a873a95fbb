/*
 * Turns the raw fields of an announcement into what the pages show: time labels, publisher names,
 * block values as text, and addresses for pictures and links. The functions keep no state of their
 * own; the time label reads the app clock and the picture address reads the configured server
 * base. Values that cannot be used come back as an empty string or as no address, so callers can
 * test the result.
 */
#include "app/settings/announcement_text.h"

#include "app/config.h"
#include "app/l10n/l10n.h"
#include "kit/clock.h"

#include <QDateTime>

namespace sarn {

// 5 becomes "05" and 12 stays "12"; longer numbers are not cut.
QString _two(int n) { return QString::number(n).rightJustified(2, QChar('0')); }

QString _when(std::int64_t seconds, bool full) {
    if (seconds < 1) return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(kit::Clock::I().now(), Qt::LocalTime);
    const QDate d = t.date();
    const QTime h = t.time();
    const QString shortForm = _two(d.month()) + QChar('-') + _two(d.day()) + QChar(' ') +
                              _two(h.hour()) + QChar(':') + _two(h.minute());
    // Compares local calendar years, not age: a notice from the evening of December 31 shows its
    // year from January 1 on.
    if (!full && d.year() == now.date().year()) return shortForm;
    return QString::number(d.year()) + QChar('-') + shortForm;
}

QString publisherText(const Announcement &a) {
    if (!a.publisherId.isEmpty())
        return a.publisherName + QStringLiteral("（ID ") + a.publisherId + QStringLiteral("）");
    if (!a.publisherName.isEmpty()) return a.publisherName;
    // Only this fallback goes through tl; names and ids are shown as published.
    return tl(QStringLiteral("管理员"));
}

QString blockValue(const kit::Value &block, const char *key) {
    // A block that is not an object also gives "", so find runs only on objects.
    if (!block.is_object()) return {};
    const auto it = block.find(key);
    if (it == block.end() || it->is_null()) return {};
    return QString::fromStdString(kit::textOf(*it));
}

std::optional<QUrl> announcementImageUrl(const QString &path) {
    // "//host/x" would be read as another host, and anything not starting with "/" would be
    // glued onto the host name ("@evil.example/x", ".evil.example/x").
    if (!path.startsWith(QChar('/')) || path.startsWith(QStringLiteral("//"))) return std::nullopt;
    const QUrl base(Config::translatorApi());
    const QUrl url(Config::translatorApi() + path);
    if (!url.isValid() || !base.isValid()) return std::nullopt;
    // Compares the parsed result, not the text. A base without an explicit port has port -1 on
    // both sides, which counts as equal.
    if (url.scheme() != base.scheme() || url.host() != base.host() || url.port() != base.port() ||
        !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> announcementLink(const QString &url) {
    const QUrl u(url);
    if (!u.isValid()) return std::nullopt;
    const QString scheme = u.scheme().toLower();
    // A relative address has an empty scheme and is refused here, as are schemes such as "mailto"
    // and "file".
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return u;
}

} // namespace sarn
