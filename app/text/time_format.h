#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace sarn {

// Time labels of messages and conversations, in local time. Day distances count calendar days
// of the local time zone, so a daylight-saving change never moves a message to another day.

// The time of a time bar or of a search hit: "HH:mm" today, "昨天 HH:mm", the weekday and time
// within a week, else the date and time (with the year when it is another year).
QString formatChatTime(const QDateTime &now, const QDateTime &time);
// The short time of a conversation-list row: "HH:mm", "昨天", the weekday, "M/d" or "yyyy/M/d".
QString formatConversationTime(const QDateTime &now, const QDateTime &time);

// The same with a time in milliseconds since the epoch, against the app clock's present.
QString formatChatTime(std::int64_t timeMs);
QString formatConversationTime(std::int64_t timeMs);

// True when a time bar goes above a message sent at `timeMs`: there is no message above, or
// the two are 5 whole minutes or more apart (milliseconds since the epoch).
bool shouldShowTimeBar(std::optional<std::int64_t> aboveMs, std::int64_t timeMs);

} // namespace sarn
