/*
 * Draws the action icons as strokes on a grid whose coordinates lie between 0 and 24. The pen, its
 * width and the scaling come from the caller, and the colour argument is ignored here. A kind that
 * is handled is drawn and answered with true; for others nothing is painted and the answer is
 * false.
 */
#include "app/ui/icon_shapes.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn::icon_shapes {

namespace {

// Shared by search and searchOff. The handle starts at (15, 15), about 6.4 from the centre, so it
// begins just outside the circle of radius 6.
void lens(QPainter &p) {
    p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
    p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
}

} // namespace

bool drawActions(QPainter &p, IconKind kind, const QColor &) {
    switch (kind) {
    case IconKind::back:
        p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        p.drawLine(QPointF(4.5, 12), QPointF(11, 5.5));
        p.drawLine(QPointF(4.5, 12), QPointF(11, 18.5));
        return true;
    case IconKind::chevron:
        p.drawLine(QPointF(9, 5), QPointF(16, 12));
        p.drawLine(QPointF(16, 12), QPointF(9, 19));
        return true;
    case IconKind::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        return true;
    case IconKind::check:
        p.drawLine(QPointF(5, 12.5), QPointF(10, 17.5));
        p.drawLine(QPointF(10, 17.5), QPointF(19.5, 7));
        return true;
    case IconKind::add:
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        return true;
    case IconKind::copy:
        // The front sheet is a full box; of the sheet behind it only the left and top edges are
        // drawn, as the rest would be covered.
        p.drawRoundedRect(QRectF(8, 8, 12, 12), 2, 2);
        p.drawLine(QPointF(4, 16), QPointF(4, 5));
        p.drawLine(QPointF(4, 4), QPointF(15, 4));
        return true;
    case IconKind::settings:
        p.drawEllipse(QPointF(12, 12), 3, 3);
        for (int i = 0; i < 8; ++i) {
            // Saving and restoring around each tooth keeps the rotations from adding up. A tooth
            // runs from radius 6.5, the rim drawn below, to 9.5; for i = 2 the turn is 90 degrees
            // clockwise, so it lies from (18.5, 12) to (21.5, 12).
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45.0);
            p.drawLine(QPointF(0, -6.5), QPointF(0, -9.5));
            p.restore();
        }
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        return true;
    case IconKind::search:
        lens(p);
        return true;
    case IconKind::searchOff:
        lens(p);
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        return true;
    case IconKind::refresh:
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Starting at 60 and sweeping 300 leaves the gap between 0 and 60 degrees, at the upper
        // right, where the arrowhead goes.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        p.drawLine(QPointF(16, 3), QPointF(16.5, 7.5));
        p.drawLine(QPointF(16.5, 7.5), QPointF(12, 8));
        return true;
    case IconKind::bin:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
        p.drawRoundedRect(QRectF(6, 6.5, 12, 14), 2, 2);
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        return true;
    case IconKind::backspace: {
        // One closed path, so that the corners join, including the one at the left tip (2, 12).
        // The cross is centred at (14.5, 12), in the middle of the straight part.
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
        return true;
    }
    case IconKind::openInNew:
        // The frame stays open at its top right corner, where the arrow leaves it.
        p.drawLine(QPointF(11, 5), QPointF(5, 5));
        p.drawLine(QPointF(5, 5), QPointF(5, 19));
        p.drawLine(QPointF(5, 19), QPointF(19, 19));
        p.drawLine(QPointF(19, 19), QPointF(19, 13));
        p.drawLine(QPointF(13, 5), QPointF(19, 5));
        p.drawLine(QPointF(19, 5), QPointF(19, 11));
        p.drawLine(QPointF(19, 5), QPointF(11, 13));
        return true;
    case IconKind::download:
        p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        p.drawLine(QPointF(7, 10.5), QPointF(12, 15.5));
        p.drawLine(QPointF(17, 10.5), QPointF(12, 15.5));
        p.drawLine(QPointF(4.5, 20), QPointF(19.5, 20));
        return true;
    case IconKind::translate:
        // A character box with a Latin "A" beside it.
        p.drawRoundedRect(QRectF(2.5, 3, 11, 11), 2, 2);
        p.drawLine(QPointF(5, 6.5), QPointF(11, 6.5));
        p.drawLine(QPointF(8, 5), QPointF(8, 6.5));
        p.drawLine(QPointF(10, 6.5), QPointF(6, 11.5));
        p.drawLine(QPointF(7, 8.5), QPointF(10.5, 11.5));
        p.drawLine(QPointF(12.5, 21), QPointF(16.5, 11));
        p.drawLine(QPointF(16.5, 11), QPointF(20.5, 21));
        p.drawLine(QPointF(14, 17.5), QPointF(19, 17.5));
        return true;
    default:
        return false;
    }
}

} // namespace sarn::icon_shapes
