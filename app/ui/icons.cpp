#include "app/ui/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn {

namespace {

// Draws in a 24 × 24 design box.
void draw(QPainter &p, IconKind kind, const QColor &color) {
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case IconKind::groups:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(9, 8), 3.6, 3.6);
        p.drawEllipse(QPointF(16.5, 9), 2.8, 2.8);
        p.drawRoundedRect(QRectF(2.5, 13.5, 13, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(14, 14, 8, 6), 3, 3);
        break;
    case IconKind::backspace: {
        QPainterPath path;
        path.moveTo(8, 5);
        path.lineTo(21, 5);
        path.lineTo(21, 19);
        path.lineTo(8, 19);
        path.lineTo(2, 12);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(11.5, 9), QPointF(17.5, 15));
        p.drawLine(QPointF(17.5, 9), QPointF(11.5, 15));
        break;
    }
    case IconKind::cloudOff: {
        QPainterPath cloud;
        cloud.moveTo(7, 19);
        cloud.cubicTo(3, 19, 2, 14, 5.5, 12.5);
        cloud.cubicTo(5.5, 7, 12, 4.5, 15.5, 8.5);
        cloud.cubicTo(19.5, 8, 22.5, 12, 20.5, 15.5);
        cloud.cubicTo(20, 18, 18.5, 19, 17, 19);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    }
    case IconKind::chat: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 18, 13), 4, 4);
        p.drawPath(bubble);
        p.drawLine(QPointF(8, 17), QPointF(7, 21));
        p.drawLine(QPointF(7, 21), QPointF(12, 17));
        p.drawLine(QPointF(8, 9), QPointF(16, 9));
        p.drawLine(QPointF(8, 12.5), QPointF(13, 12.5));
        break;
    }
    case IconKind::refresh:
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        p.drawLine(QPointF(16, 3), QPointF(16.5, 7.5));
        p.drawLine(QPointF(16.5, 7.5), QPointF(12, 8));
        break;
    case IconKind::bin:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
        p.drawRoundedRect(QRectF(6, 6.5, 12, 14), 2, 2);
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case IconKind::back:
        p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        p.drawLine(QPointF(4.5, 12), QPointF(11, 5.5));
        p.drawLine(QPointF(4.5, 12), QPointF(11, 18.5));
        break;
    case IconKind::error:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 6.8), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.8));
        break;
    case IconKind::checkCircle:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(7, 12.5), QPointF(10.5, 16));
        p.drawLine(QPointF(10.5, 16), QPointF(17, 8.5));
        break;
    case IconKind::translate: {
        // A character box with a Latin "A" beside it.
        p.drawRoundedRect(QRectF(2.5, 3, 11, 11), 2, 2);
        p.drawLine(QPointF(5, 6.5), QPointF(11, 6.5));
        p.drawLine(QPointF(8, 5), QPointF(8, 6.5));
        p.drawLine(QPointF(10, 6.5), QPointF(6, 11.5));
        p.drawLine(QPointF(7, 8.5), QPointF(10.5, 11.5));
        p.drawLine(QPointF(12.5, 21), QPointF(16.5, 11));
        p.drawLine(QPointF(16.5, 11), QPointF(20.5, 21));
        p.drawLine(QPointF(14, 17.5), QPointF(19, 17.5));
        break;
    }
    }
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

} // namespace sarn
