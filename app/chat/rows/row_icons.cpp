/*
 * Paints the message rows' small icons as vector shapes. rowIconPixmap hands a painting callback
 * to paintedIcon, and the callback runs draw on the painter it is given. draw works in fixed
 * design units and never sees the pixel size, so the painter must already be scaled when draw
 * starts. It sets one common pen and no fill, and the shapes that need something else change that
 * state before they paint.
 */
#include "app/chat/rows/row_icons.h"

#include "app/ui/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn {

namespace {

// Draws in a 24 × 24 design box.
void draw(QPainter &p, RowIcon kind, const QColor &color) {
    // The pen width is in design units too, so strokes thicken with the icon. A stroke reaches 1
    // unit past its path: the plus of addReaction ends at x = 23 and its round cap just touches
    // the edge at 24.
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case RowIcon::play: {
        QPainterPath path;
        path.moveTo(8, 5);
        path.lineTo(19, 12);
        path.lineTo(8, 19);
        path.closeSubpath();
        p.setBrush(color);
        p.drawPath(path);
        break;
    }
    // Without the pen the square keeps its exact 12 units, from 6 to 18.
    case RowIcon::stop:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
        break;
    case RowIcon::phone: {
        QPainterPath path;
        path.moveTo(6, 3.5);
        path.lineTo(9.5, 3.5);
        path.lineTo(11, 8);
        path.lineTo(8.8, 9.8);
        path.cubicTo(10, 12.5, 11.5, 14, 14.2, 15.2);
        path.lineTo(16, 13);
        path.lineTo(20.5, 14.5);
        path.lineTo(20.5, 18);
        path.cubicTo(20.5, 19.5, 19.5, 20.5, 18, 20.5);
        path.cubicTo(10.5, 20, 4, 13.5, 3.5, 6);
        path.cubicTo(3.5, 4.5, 4.5, 3.5, 6, 3.5);
        p.setBrush(color);
        p.drawPath(path);
        break;
    }
    case RowIcon::videoCamera: {
        p.setBrush(color);
        // The body ends at 15.5 and the lens starts at 16.5, but the outline adds 1 unit to both,
        // which closes the gap.
        p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2, 2);
        QPainterPath lens;
        lens.moveTo(16.5, 10.5);
        lens.lineTo(21.5, 7.5);
        lens.lineTo(21.5, 16.5);
        lens.lineTo(16.5, 13.5);
        lens.closeSubpath();
        p.drawPath(lens);
        break;
    }
    case RowIcon::file: {
        QPainterPath path;
        path.moveTo(6, 2.5);
        path.lineTo(14, 2.5);
        path.lineTo(19, 7.5);
        path.lineTo(19, 21.5);
        path.lineTo(6, 21.5);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(14, 2.5), QPointF(14, 7.5));
        p.drawLine(QPointF(14, 7.5), QPointF(19, 7.5));
        p.drawLine(QPointF(9, 12.5), QPointF(16, 12.5));
        p.drawLine(QPointF(9, 16.5), QPointF(16, 16.5));
        break;
    }
    case RowIcon::place: {
        QPainterPath pin;
        pin.moveTo(12, 22);
        pin.cubicTo(7, 16, 4.5, 12.5, 4.5, 9.5);
        pin.cubicTo(4.5, 5.3, 7.8, 2, 12, 2);
        pin.cubicTo(16.2, 2, 19.5, 5.3, 19.5, 9.5);
        pin.cubicTo(19.5, 12.5, 17, 16, 12, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(pin);
        // The hole is painted over the pin, not cut out, so it stays white on a coloured
        // background as well.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 9.5), 3, 3);
        break;
    }
    case RowIcon::download:
        p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        p.drawLine(QPointF(7, 10.5), QPointF(12, 15.5));
        p.drawLine(QPointF(17, 10.5), QPointF(12, 15.5));
        p.drawLine(QPointF(4.5, 20), QPointF(19.5, 20));
        break;
    case RowIcon::addReaction:
        p.drawEllipse(QPointF(11, 13), 8, 8);
        // With a round-capped pen a point comes out as a dot as wide as the pen.
        p.drawPoint(QPointF(8.3, 11));
        p.drawPoint(QPointF(13.7, 11));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock:
        // from 200° over 140° to 340° runs through the bottom and gives a smile.
        p.drawArc(QRectF(7.5, 11.5, 7, 5.5), 200 * 16, 140 * 16);
        p.drawLine(QPointF(20, 2.5), QPointF(20, 8.5));
        p.drawLine(QPointF(17, 5.5), QPointF(23, 5.5));
        break;
    case RowIcon::playMark: {
        p.setPen(Qt::NoPen);
        // The disc ignores `color`: it is black at 110 of 255, so a light triangle stands out on a
        // bright picture.
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(QPointF(12, 12), 11, 11);
        QPainterPath path;
        path.moveTo(9.5, 7);
        path.lineTo(17, 12);
        path.lineTo(9.5, 17);
        path.closeSubpath();
        p.setBrush(color);
        p.drawPath(path);
        break;
    }
    }
}

} // namespace

QPixmap rowIconPixmap(RowIcon kind, int size, const QColor &color, qreal dpr) {
    return paintedIcon(size, dpr, [&](QPainter &p) { draw(p, kind, color); });
}

} // namespace sarn
