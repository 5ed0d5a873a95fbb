/*
 * Classifies a path by its extension alone, without opening the file.
 */
#include "app/chat/composer/file_kinds.h"

#include <QStringList>

namespace sarn {

FileKind fileKindOf(const QString &path) {
    // Taking the name first keeps a dot in a folder from counting: "a.mp4/readme" is a plain file.
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return FileKind::file;
    const QString ext = name.mid(dot + 1).toLower();
    static const QStringList videos = {"mp4", "mov", "m4v", "3gp", "webm", "mkv", "avi"};
    static const QStringList images = {"jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "bmp"};
    if (videos.contains(ext)) return FileKind::video;
    if (images.contains(ext)) return FileKind::image;
    return FileKind::file;
}

QString fileNameOf(const QString &path) {
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // Without a separator cut is -1, so the whole path is returned; a trailing separator gives an
    // empty name.
    return path.mid(cut + 1);
}

} // namespace sarn
