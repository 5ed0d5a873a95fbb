#pragma once

#include "kit/task.h"

#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace sarn {

// The local files that messages name (a picture's source, a video and its still), as the rows
// may use them. A path carried in a message is only ever a hint from its sender: the rows use it
// for the signed-in user's own messages alone, never when it names a network share or a device,
// and never check or read it on the UI thread. Decoded pictures are kept for the rows that come
// back on screen.
class LocalMedia {
public:
    static constexpr bool kRetainOnDrop = true;
    // Decoded pictures kept, in kilobytes.
    static constexpr int kCacheKb = 48 * 1024;

    static LocalMedia &I();

    // The path the rows may use: the message is the user's own, and the path is absolute and
    // names no network share or device. Nothing is read here.
    static std::optional<QString> usablePath(bool mine, const std::optional<std::string> &path);

    // A picture already read at this size, if any.
    std::optional<QImage> cached(const QString &path, QSize cover) const;
    // Reads the picture off the UI thread (or from the cache); a null image when it is missing.
    kit::Task<QImage> image(QString path, QSize cover);
    // Whether the file exists, checked off the UI thread.
    kit::Task<bool> exists(QString path);

    // The readers; tests put in their own.
    std::function<kit::Task<QImage>(QString, QSize)> reader;
    std::function<kit::Task<bool>(QString)> probe;

    void reset();

private:
    friend class Services;
    LocalMedia();
    static QString key(const QString &path, QSize cover);

    QCache<QString, QImage> _images{kCacheKb};
    std::map<QString, kit::SharedFuture<QImage>> _inFlight;
};

} // namespace sarn
