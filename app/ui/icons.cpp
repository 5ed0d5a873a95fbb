/*
 * Turns an icon kind into a pixmap or QIcon. A request goes through the cache in iconPixmap; on a
 * miss paintedIcon prepares the canvas and calls back into draw, which sets the default pen and
 * offers the kind to the shape families in turn.
 */
#include "app/ui/icons.h"

#include "app/ui/icon_shapes.h"
#include "app/ui/lazy_icon.h"

#include <QPainter>

#include <map>
#include <tuple>

namespace sarn {

namespace {

void draw(QPainter &p, IconKind kind, const QColor &color) {
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    using namespace icon_shapes;
    if (drawActions(p, kind, color)) return;
    if (drawPeople(p, kind, color)) return;
    if (drawConversations(p, kind, color)) return;
    if (drawMedia(p, kind, color)) return;
    drawInput(p, kind, color);
}

} // namespace

QPixmap iconPixmap(IconKind kind, int size, const QColor &color, qreal dpr) {
    // Every screen draws the same few icons at the same few sizes: each is painted once. The
    // pixmaps are shared, so a hit costs no copy of the pixels.
    using Key = std::tuple<int, int, QRgb, qreal>;
    // Nothing is evicted or locked: each new colour, size or ratio adds an entry for good, and
    // calls must stay on one thread.
    static std::map<Key, QPixmap> painted;
    const Key key{static_cast<int>(kind), size, color.rgba(), dpr};
    if (const auto hit = painted.find(key); hit != painted.end()) return hit->second;
    QPixmap pm = paintedIcon(size, dpr, [&](QPainter &p) { draw(p, kind, color); });
    painted.emplace(key, pm);
    return pm;
}

QPixmap paintedIcon(int size, qreal dpr, const std::function<void(QPainter &)> &draw) {
    QPixmap pm(qRound(size * dpr), qRound(size * dpr));
    // Set before the painter opens, so that it works in logical pixels: size 24 at 1.5 has 36
    // device pixels, yet the scale below is 1.
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    draw(p);
    return pm;
}

QIcon icon(IconKind kind, const QColor &color) {
    return lazyIcon([kind, color](int side) { return iconPixmap(kind, side, color); });
}

QIcon icon(IconKind kind, const QColor &color, int size) {
    QIcon out;
    out.addPixmap(iconPixmap(kind, size, color, 1.0));
    out.addPixmap(iconPixmap(kind, size, color, 2.0));
    return out;
}

} // namespace sarn
