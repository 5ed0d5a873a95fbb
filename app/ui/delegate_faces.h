#pragma once

#include "kit/task.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <set>

namespace sarn {

class AvatarCache;

// Avatar pictures for list delegates, which paint at once and cannot wait: `face` gives the
// picture of an address once it is in (scaled to cover `side` × `side` at twice the density) and
// asks the avatar cache for it once per address; `loaded` tells the view to repaint. Addresses
// other than http(s) with a host are never fetched, and a failed load keeps the letter tile.
class DelegateFaces : public QObject {
    Q_OBJECT
public:
    explicit DelegateFaces(int side, QObject *parent = nullptr) : QObject(parent), _side(side) {}

    const QImage *face(const QString &url);
    // The cache pictures come from; the app's own unless set (tests).
    void setCache(AvatarCache *cache) { _cache = cache; }

Q_SIGNALS:
    void loaded();

private:
    static kit::Task<> load(QPointer<DelegateFaces> self, QString url);

    int _side;
    AvatarCache *_cache = nullptr;
    std::map<QString, QImage> _faces;
    std::set<QString> _asked;
};

} // namespace sarn
