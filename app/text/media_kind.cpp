/*
 * Recognises video files and their MIME types by extension alone, without opening them, and
 * formats durations.
 */
#include "app/text/media_kind.h"

#include <QStringList>

#include <optional>

namespace sarn {

namespace {

// The text after the last ".", lower-cased; none without a ".".
std::optional<QString> extensionOf(const QString &path) {
    // The search covers the whole path, directories included: "a.b/clip" gives "b/clip", which
    // matches no known type. A trailing dot gives an empty extension, not none.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return std::nullopt;
    return path.mid(dot + 1).toLower();
}

} // namespace

bool isVideoPath(const QString &path) {
    static const QStringList video = {"mp4", "mov", "m4v", "3gp", "webm", "mkv", "avi"};
    const auto ext = extensionOf(path);
    return ext && video.contains(*ext);
}

QString videoMime(const QString &path) {
    // A text without a dot is taken whole as the extension, so a bare "MOV" also gives
    // "video/quicktime".
    const QString ext = extensionOf(path).value_or(path.toLower());
    if (ext == QLatin1String("mov")) return QStringLiteral("video/quicktime");
    if (ext == QLatin1String("3gp")) return QStringLiteral("video/3gpp");
    if (ext == QLatin1String("webm")) return QStringLiteral("video/webm");
    if (ext == QLatin1String("mkv")) return QStringLiteral("video/x-matroska");
    if (ext == QLatin1String("avi")) return QStringLiteral("video/x-msvideo");
    return QStringLiteral("video/mp4");
}

QString fmtDuration(std::int64_t seconds) {
    // Floor division keeps the seconds field in 0..59 for negative inputs too.
    std::int64_t minutes = seconds / 60;
    // C++ division rounds towards zero: -5 gives 0 minutes and -5 seconds, which the correction
    // turns into -1 and 55, shown as "-1:55".
    std::int64_t rest = seconds % 60;
    if (rest < 0) {
        rest += 60;
        --minutes;
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

} // namespace sarn
