#pragma once

#include <QString>

#include <cstdint>

namespace sarn {

// True for a file whose extension (after the last ".", any case) is a video container the app
// sends as a video message.
bool isVideoPath(const QString &path);

// The MIME type of a video by its extension; "video/mp4" for anything unknown.
QString videoMime(const QString &path);

// Whole minutes, ":" and two-digit seconds, with no hour field: 3600 gives "60:00".
QString fmtDuration(std::int64_t seconds);

} // namespace sarn
