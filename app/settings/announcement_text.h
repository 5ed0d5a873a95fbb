#pragma once

#include "app/stores/announcements.h"
#include "kit/value.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace sarn {

// `n` in decimal with at least two digits, "0" in front.
QString _two(int n);

// The time label of an announcement published at `seconds` (since the epoch), in local time:
// "MM-dd HH:mm" within the current year unless `full`, else with the year in front
// ("2024-03-07 09:05"). Empty when the time is unknown (below 1).
QString _when(std::int64_t seconds, bool full = false);

// Who published it: "<name>（ID <id>）", the name alone without an id, else "管理员".
QString publisherText(const Announcement &announcement);

// A value of a content block as text: a text as it is, a missing or null value as "", any other
// value in its compact JSON form.
QString blockValue(const kit::Value &block, const char *key);

// The address of an announcement picture: the side server's base address followed by `path`.
// Only a path on the side server itself is taken ("/" first, and the joined address keeps the
// side server's scheme, host and port); anything else gives none, so a block can neither lead
// the app to another host nor reach one through the base address's text.
std::optional<QUrl> announcementImageUrl(const QString &path);

// The target of a link block: a parsable http or https address; none otherwise.
std::optional<QUrl> announcementLink(const QString &url);

} // namespace sarn
