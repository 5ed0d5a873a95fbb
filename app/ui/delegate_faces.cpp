/*
 * Answers painting code at once from a map of scaled pictures, while a missing one is loaded in
 * the background. When it is in, loaded is emitted and the next call to face finds it.
 */
#include "app/ui/delegate_faces.h"

#include "app/ui/avatar.h"
#include "kit/ui/guard.h"
#include "kit/ui/network_image.h"

#include <QUrl>

namespace sarn {

const QImage *DelegateFaces::face(const QString &url) {
    if (url.isEmpty() || !kit::isFetchableUrl(QUrl(url, QUrl::StrictMode))) return nullptr;
    if (auto it = _faces.find(url); it != _faces.end()) return &it->second;
    // An address stays in the set after a failed load too, so repaints do not fetch it again.
    if (_asked.insert(url).second) kit::launch(load(QPointer<DelegateFaces>(this), url), "face");
    return nullptr;
}

kit::Task<> DelegateFaces::load(QPointer<DelegateFaces> self, QString url) {
    QByteArray bytes;
    try {
        AvatarCache &cache = self->_cache ? *self->_cache : AvatarCache::I();
        auto fetched = cache.get(url);
        bytes = co_await std::move(fetched);
    } catch (const std::exception &) {
        co_return; // the letter tile stays
    }
    KIT_GUARD(self);
    QImage image;
    if (!image.loadFromData(bytes)) co_return;
    // With a side of 40, a 400 × 200 picture becomes 160 × 80.
    self->_faces[url] = image.scaled(self->_side * 2, self->_side * 2,
                                     Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    Q_EMIT self->loaded();
}

} // namespace sarn
