/*
 * Draws the playback, call, file and place icons on the 0 to 24 coordinates and returns false for
 * kinds it does not handle. Solid shapes set the brush to the given colour, some also dropping the
 * pen so that no stroke widens them. These changes remain on the painter afterwards, so within a
 * case the order of pen, brush and draw calls decides what is filled.
 */
#include "app/ui/icon_shapes.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn::icon_shapes {

namespace {

void triangle(QPainter &p, QPointF a, QPointF tip, QPointF b) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(tip);
    path.lineTo(b);
    path.closeSubpath();
    p.drawPath(path);
}

} // namespace

bool drawMedia(QPainter &p, IconKind kind, const QColor &color) {
    switch (kind) {
    case IconKind::play:
        p.setBrush(color);
        triangle(p, {8, 5}, {19, 12}, {8, 19});
        return true;
    case IconKind::pause:
        // With no stroke the bars keep their exact width of 3.5 and lie evenly about x = 12, from
        // 7 to 10.5 and from 13.5 to 17.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(7, 5, 3.5, 14), 1, 1);
        p.drawRoundedRect(QRectF(13.5, 5, 3.5, 14), 1, 1);
        return true;
    case IconKind::stop:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
        return true;
    case IconKind::playCircle:
        // Drawn before the brush is set, so the ring does not get the fill meant for the triangle.
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.setBrush(color);
        triangle(p, {10, 8}, {16, 12}, {10, 16});
        return true;
    case IconKind::playMark:
        p.setPen(Qt::NoPen);
        // Black at an alpha of 110 out of 255 lets what lies beneath show through. The triangle's
        // x values 9.5, 9.5 and 17 average 12, so its centre of mass sits on the disc's centre.
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(QPointF(12, 12), 11, 11);
        p.setBrush(color);
        triangle(p, {9.5, 7}, {17, 12}, {9.5, 17});
        return true;
    case IconKind::phone: {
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
        // Ends at (6, 3.5), where the path began, so the outline is complete without closeSubpath.
        path.cubicTo(3.5, 4.5, 4.5, 3.5, 6, 3.5);
        p.setBrush(color);
        p.drawPath(path);
        return true;
    }
    case IconKind::videoCamera: {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2, 2);
        QPainterPath lens;
        lens.moveTo(16.5, 10.5);
        lens.lineTo(21.5, 7.5);
        lens.lineTo(21.5, 16.5);
        lens.lineTo(16.5, 13.5);
        lens.closeSubpath();
        p.drawPath(lens);
        return true;
    }
    case IconKind::file: {
        QPainterPath page;
        page.moveTo(6, 2.5);
        page.lineTo(14, 2.5);
        page.lineTo(19, 7.5);
        page.lineTo(19, 21.5);
        page.lineTo(6, 21.5);
        page.closeSubpath();
        p.drawPath(page);
        // These two lines complete the folded corner, whose slanting edge from (14, 2.5) to (19,
        // 7.5) is already part of the page outline.
        p.drawLine(QPointF(14, 2.5), QPointF(14, 7.5));
        p.drawLine(QPointF(14, 7.5), QPointF(19, 7.5));
        p.drawLine(QPointF(9, 12.5), QPointF(16, 12.5));
        p.drawLine(QPointF(9, 16.5), QPointF(16, 16.5));
        return true;
    }
    case IconKind::place: {
        QPainterPath pin;
        pin.moveTo(12, 22);
        pin.cubicTo(7, 16, 4.5, 12.5, 4.5, 9.5);
        pin.cubicTo(4.5, 5.3, 7.8, 2, 12, 2);
        pin.cubicTo(16.2, 2, 19.5, 5.3, 19.5, 9.5);
        pin.cubicTo(19.5, 12.5, 17, 16, 12, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(pin);
        // The hole is painted white over the pin rather than cut out, so it has to come after the
        // pin and stays white on any background.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 9.5), 3, 3);
        return true;
    }
    case IconKind::brokenImage: {
        QPainterPath frame;
        frame.moveTo(4, 4);
        frame.lineTo(20, 4);
        frame.lineTo(20, 11);
        frame.lineTo(16, 13);
        frame.lineTo(12, 11);
        frame.lineTo(8, 13);
        frame.lineTo(4, 11);
        frame.closeSubpath();
        p.drawPath(frame);
        QPainterPath lower;
        // The upper edge repeats the zigzag of the piece above, 4 lower at each point (11 to 15,
        // 13 to 17), so the tear has an even height.
        lower.moveTo(4, 15);
        lower.lineTo(8, 17);
        lower.lineTo(12, 15);
        lower.lineTo(16, 17);
        lower.lineTo(20, 15);
        lower.lineTo(20, 20);
        lower.lineTo(4, 20);
        lower.closeSubpath();
        p.drawPath(lower);
        return true;
    }
    default:
        return false;
    }
}

} // namespace sarn::icon_shapes
