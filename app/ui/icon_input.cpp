/*
 * Draws the composer's icons on the 0 to 24 coordinates with a pen of its own, and returns false
 * for kinds it does not handle.
 */
#include "app/ui/icon_shapes.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn::icon_shapes {

// The composer's icons are drawn with a lighter line than the rest.
bool drawInput(QPainter &p, IconKind kind, const QColor &color) {
    // Set before the switch, so the pen is replaced even when the answer is false. The round cap
    // also makes each drawPoint below a dot 1.8 wide.
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (kind) {
    case IconKind::mic:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        // The lower half of the ellipse, from 180 to 360 degrees. Its lowest point is at y = 7 +
        // 11 = 18, where the stem begins.
        p.drawArc(QRectF(5.5, 7, 13, 11), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 18), QPointF(12, 21));
        return true;
    case IconKind::keyboard:
        p.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
        for (int i = 0; i < 4; ++i) {
            // Four keys a row, at x = 6.5, 10.2, 13.9 and 17.6.
            p.drawPoint(QPointF(6.5 + i * 3.7, 10));
            p.drawPoint(QPointF(6.5 + i * 3.7, 13));
        }
        p.drawLine(QPointF(8, 15.5), QPointF(16, 15.5));
        return true;
    case IconKind::smiley:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawPoint(QPointF(9, 10));
        p.drawPoint(QPointF(15, 10));
        p.drawArc(QRectF(8, 9, 8, 7), 200 * 16, 140 * 16);
        return true;
    case IconKind::plusCircle:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        return true;
    case IconKind::cancel:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
        return true;
    case IconKind::photo:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2.5, 2.5);
        p.drawEllipse(QRectF(7, 8, 3, 3));
        {
            QPainterPath hill;
            hill.moveTo(4, 18);
            hill.lineTo(10, 12.5);
            hill.lineTo(14, 16);
            hill.lineTo(16.5, 13.5);
            hill.lineTo(20.5, 17.5);
            p.drawPath(hill);
        }
        return true;
    case IconKind::pin: {
        QPainterPath pin;
        pin.moveTo(12, 21.5);
        pin.cubicTo(7, 15.5, 5, 12.5, 5, 9.5);
        // The arc starts at 180 degrees, which is (5, 9.5), exactly where the curve before it
        // ended; otherwise arcTo would add a joining line. The negative sweep runs clockwise over
        // the top to (19, 9.5).
        pin.arcTo(QRectF(5, 2.5, 14, 14), 180, -180);
        pin.cubicTo(19, 12.5, 17, 15.5, 12, 21.5);
        p.drawPath(pin);
        p.drawEllipse(QRectF(9.5, 7, 5, 5));
        return true;
    }
    default:
        return false;
    }
}

} // namespace sarn::icon_shapes
