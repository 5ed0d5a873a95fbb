/*
 * Formats message times as labels that grow longer with age, and decides where a time bar belongs.
 * Both label functions measure age with dayDistance() and share the same steps; the overloads for
 * milliseconds convert to local time and pass on to them. Callers can give their own `now`, which
 * makes the result independent of the clock.
 */
#include "app/text/time_format.h"

#include "app/l10n/l10n.h"
#include "kit/clock.h"

#include <cstdlib>

namespace sarn {

namespace {

QString hm(const QDateTime &t) { return t.toLocalTime().toString(QStringLiteral("HH:mm")); }

QString weekday(const QDateTime &t) {
    static const char *const names[] = {"星期一", "星期二", "星期三", "星期四",
                                        "星期五", "星期六", "星期日"};
    // Qt numbers the days from 1 for Monday to 7 for Sunday, hence the minus 1. The time must be
    // valid, as an invalid date has day number 0.
    return tl(QString::fromUtf8(names[t.toLocalTime().date().dayOfWeek() - 1]));
}

// Calendar days from the message's local date to today's. Counting dates rather than 24-hour
// spans keeps a 23-hour or 25-hour day (a daylight-saving change) one day long.
qint64 dayDistance(const QDateTime &now, const QDateTime &time) {
    return time.toLocalTime().date().daysTo(now.toLocalTime().date());
}

QDateTime localFromMs(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime); }

} // namespace

QString formatChatTime(const QDateTime &now, const QDateTime &time) {
    const qint64 days = dayDistance(now, time);
    const QDate d = time.toLocalTime().date();
    // A time later than today gives a negative distance and shows the clock time only, as today's
    // do.
    if (days <= 0) return hm(time);
    if (days == 1) return tl(QStringLiteral("昨天 {0}"), {hm(time).toStdString()});
    // Covers 2 to 6 days. At 7 days the name would be that of today's weekday and no longer tell
    // which day is meant.
    if (days < 7) return weekday(time) + QLatin1Char(' ') + hm(time);
    // The calendar year decides, not the age: seen on 2 January, a message of 20 December is 13
    // days old and still shows its year.
    if (d.year() == now.toLocalTime().date().year())
        return tl(QStringLiteral("{0}月{1}日 {2}"), {d.month(), d.day(), hm(time).toStdString()});
    return tl(QStringLiteral("{0}年{1}月{2}日 {3}"),
              {d.year(), d.month(), d.day(), hm(time).toStdString()});
}

QString formatConversationTime(const QDateTime &now, const QDateTime &time) {
    const qint64 days = dayDistance(now, time);
    const QDate d = time.toLocalTime().date();
    if (days <= 0) return hm(time);
    if (days == 1) return tl(QStringLiteral("昨天"));
    if (days < 7) return weekday(time);
    if (d.year() == now.toLocalTime().date().year())
        return QStringLiteral("%1/%2").arg(d.month()).arg(d.day());
    return QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month()).arg(d.day());
}

QString formatChatTime(std::int64_t timeMs) {
    return formatChatTime(localFromMs(kit::Clock::I().now()), localFromMs(timeMs));
}

QString formatConversationTime(std::int64_t timeMs) {
    return formatConversationTime(localFromMs(kit::Clock::I().now()), localFromMs(timeMs));
}

bool shouldShowTimeBar(std::optional<std::int64_t> aboveMs, std::int64_t timeMs) {
    if (!aboveMs) return true;
    // Whole minutes are compared, so 299999 ms gives 4 and no bar, 300000 ms gives 5 and a bar.
    // The absolute value makes the order of the two times irrelevant.
    return std::llabs(timeMs - *aboveMs) / 60000 >= 5;
}

} // namespace sarn
