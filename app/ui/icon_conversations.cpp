/*
 * Draws the chat, app, notice and reaction icons on the same 0 to 24 coordinates, returning false
 * without painting for kinds it does not handle. Outlines use the caller's pen. Filled variants
 * set the brush and fall through to their outline, so both share one shape. Pen and brush changes
 * are not undone here, so a caller that draws on with the painter must restore them.
 */
#include "app/ui/icon_shapes.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn::icon_shapes {

namespace {

// A closed speech bubble, so the selected tab item can fill it.
void bubble(QPainter &p) {
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 4, 18, 13), 4, 4);
    // The tail is a second, open subpath. Filling closes it along y = 17, which is the box's
    // bottom edge (4 + 13), while the stroke adds no extra line there.
    path.moveTo(8, 17);
    path.lineTo(7, 21);
    path.lineTo(12, 17);
    p.drawPath(path);
}

void apps(QPainter &p) {
    // Squares of 4 at a step of 6.5 leave gaps of 2.5; the last one starts at 16.5 and ends at
    // 20.5.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawRoundedRect(QRectF(3.5 + c * 6.5, 3.5 + r * 6.5, 4, 4), 1, 1);
}

} // namespace

bool drawConversations(QPainter &p, IconKind kind, const QColor &color) {
    switch (kind) {
    case IconKind::chat: {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(3, 4, 18, 13), 4, 4);
        p.drawPath(outline);
        p.drawLine(QPointF(8, 17), QPointF(7, 21));
        p.drawLine(QPointF(7, 21), QPointF(12, 17));
        p.drawLine(QPointF(8, 9), QPointF(16, 9));
        p.drawLine(QPointF(8, 12.5), QPointF(13, 12.5));
        return true;
    }
    case IconKind::chatFilled:
        p.setBrush(color);
        [[fallthrough]];
    case IconKind::chatOutline:
        bubble(p);
        return true;
    case IconKind::forum: {
        QPainterPath back;
        back.addRoundedRect(QRectF(3, 3, 13, 10), 3, 3);
        p.drawPath(back);
        p.drawLine(QPointF(6, 13), QPointF(5, 16));
        QPainterPath front;
        // The front bubble is left open where the back one lies: it starts 2 to the right of that
        // bubble's edge at x = 16 and ends 2 below its edge at y = 13.
        front.moveTo(18, 8);
        front.lineTo(21, 8);
        front.lineTo(21, 17);
        front.lineTo(19, 17);
        front.lineTo(19, 20);
        front.lineTo(16, 17);
        front.lineTo(9, 17);
        front.lineTo(9, 15);
        p.drawPath(front);
        return true;
    }
    case IconKind::appsFilled:
        p.setBrush(color);
        [[fallthrough]];
    case IconKind::appsOutline:
        apps(p);
        return true;
    case IconKind::megaphone: {
        QPainterPath horn;
        horn.moveTo(4, 9.5);
        horn.lineTo(9, 9.5);
        horn.lineTo(17, 5);
        horn.lineTo(17, 19);
        horn.lineTo(9, 14.5);
        horn.lineTo(4, 14.5);
        horn.closeSubpath();
        p.drawPath(horn);
        p.drawLine(QPointF(8, 14.5), QPointF(9.5, 20));
        p.drawLine(QPointF(20, 10), QPointF(20, 14));
        return true;
    }
    case IconKind::notificationsOff: {
        QPainterPath bell;
        bell.moveTo(5, 17);
        bell.lineTo(19, 17);
        bell.lineTo(17.5, 14.5);
        bell.lineTo(17.5, 10);
        // The control points at y = 3 pull the dome up without being reached: its top is at (10 +
        // 9 + 9 + 10) / 8 = 4.75.
        bell.cubicTo(17.5, 3, 6.5, 3, 6.5, 10);
        bell.lineTo(6.5, 14.5);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawLine(QPointF(10, 20), QPointF(14, 20));
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        return true;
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
        return true;
    }
    case IconKind::error:
        // Without a pen the disc keeps its exact radius of 10. The white pen has to be set
        // afterwards, and its round cap turns the single point into a dot 2.2 wide.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 6.8), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.8));
        return true;
    case IconKind::addReaction:
        p.drawEllipse(QPointF(11, 13), 8, 8);
        p.drawPoint(QPointF(8.3, 11));
        p.drawPoint(QPointF(13.7, 11));
        // From 200 degrees the arc sweeps 140 counterclockwise to 340, passing the bottom at 270,
        // which gives a smile.
        p.drawArc(QRectF(7.5, 11.5, 7, 5.5), 200 * 16, 140 * 16);
        p.drawLine(QPointF(20, 2.5), QPointF(20, 8.5));
        p.drawLine(QPointF(17, 5.5), QPointF(23, 5.5));
        return true;
    default:
        return false;
    }
}

} // namespace sarn::icon_shapes
