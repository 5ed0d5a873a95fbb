#include "app/ui/icons.h"

#include "app/ui/icon_shapes.h"

#include <QPainter>

namespace sarn {

namespace {

void draw(QPainter &p, IconKind kind, const QColor &color) {
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    using namespace icon_shapes;
    if (drawActions(p, kind, color)) return;
    if (drawPeople(p, kind, color)) return;
    if (drawConversations(p, kind, color)) return;
    drawMedia(p, kind, color);
}

} // namespace

QPixmap iconPixmap(IconKind kind, int size, const QColor &color, qreal dpr) {
    return paintedIcon(size, dpr, [&](QPainter &p) { draw(p, kind, color); });
}

QPixmap paintedIcon(int size, qreal dpr, const std::function<void(QPainter &)> &draw) {
    QPixmap pm(qRound(size * dpr), qRound(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    draw(p);
    return pm;
}

QIcon icon(IconKind kind, const QColor &color) {
    QIcon out;
    for (int s : {16, 24, 32, 48, 96})
        out.addPixmap(iconPixmap(kind, s, color));
    return out;
}

QIcon icon(IconKind kind, const QColor &color, int size) {
    QIcon out;
    out.addPixmap(iconPixmap(kind, size, color, 1.0));
    out.addPixmap(iconPixmap(kind, size, color, 2.0));
    return out;
}

} // namespace sarn
