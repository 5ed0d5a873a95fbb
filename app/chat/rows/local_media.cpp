/*
 * Reads local pictures on demand and shares the results between callers. A request is answered
 * from the cache, else joins a read already running for the same path and size, else starts one;
 * the finished picture then goes into the cache. The reading and the existence check are
 * replaceable functions that default to the platform's.
 */
#include "app/chat/rows/local_media.h"

#include "app/media/local_path.h"
#include "app/services.h"
#include "platform/local_files.h"

#include <QDir>

namespace sarn {

LocalMedia &LocalMedia::I() {
    return Services::I().get<LocalMedia>([](LocalMedia &m) { m.reset(); });
}

LocalMedia::LocalMedia() : reader(platform::readImage), probe(platform::fileExists) {}

void LocalMedia::reset() {
    _images.clear();
    _inFlight.clear();
}

std::optional<QString> LocalMedia::usablePath(bool mine, const std::optional<std::string> &path) {
    if (!mine || !path || path->empty()) return std::nullopt;
    const QString p = QString::fromStdString(*path);
    if (isNetworkOrDevicePath(p) || !QDir::isAbsolutePath(p)) return std::nullopt;
    return p;
}

// The size is part of the key, as in "400x300:/a/b.png", so one file can be held at several sizes.
QString LocalMedia::key(const QString &path, QSize cover) {
    return QString::number(cover.width()) + QLatin1Char('x') + QString::number(cover.height()) +
           QLatin1Char(':') + path;
}

std::optional<QImage> LocalMedia::cached(const QString &path, QSize cover) const {
    if (const QImage *hit = _images.object(key(path, cover))) return *hit;
    return std::nullopt;
}

kit::Task<QImage> LocalMedia::image(QString path, QSize cover) {
    const QString k = key(path, cover);
    if (const QImage *hit = _images.object(k)) co_return *hit;
    auto found = _inFlight.find(k);
    if (found == _inFlight.end()) {
        // One read per picture, however many rows ask while it runs.
        auto read = reader(path, cover);
        found = _inFlight.emplace(k, kit::SharedFuture<QImage>(std::move(read))).first;
    }
    // Each waiter keeps its own copy of the future, because another waiter or reset() may erase
    // the map entry during the await.
    kit::SharedFuture<QImage> pending = found->second;
    auto waiting = pending.get();
    QImage img = co_await std::move(waiting);
    _inFlight.erase(k);
    // A null result is not cached, so a missing file is read again when next asked for. The cost
    // is in kilobytes, at least 1: 400x300 at 4 bytes a pixel is 480000 bytes, which counts as
    // 468. QCache takes ownership of the new image.
    if (!img.isNull())
        _images.insert(k, new QImage(img), std::max<qsizetype>(1, img.sizeInBytes() / 1024));
    co_return img;
}

kit::Task<bool> LocalMedia::exists(QString path) {
    auto check = probe(path);
    bool found = co_await std::move(check);
    co_return found;
}

} // namespace sarn
