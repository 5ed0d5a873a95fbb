/*
 * Turns a HomeIcon into a pixmap or a QIcon by stroking simple shapes in a 24-unit box. draw()
 * sets the pen and brush and picks the shape; a filled variant sets the brush and falls through to
 * its outline, so both share one geometry. The helpers use whatever pen and brush they find, so
 * these must be set before a helper is called.
 */
#include "app/home/home_icons.h"

#include "app/ui/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn {

namespace {

// The tail is an open subpath standing on the box's lower edge at y = 17. Filling closes it, while
// the stroke adds just its two sides.
void bubble(QPainter &p) {
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 4, 18, 13), 4, 4);
    path.moveTo(8, 17);
    path.lineTo(7, 21);
    path.lineTo(12, 17);
    p.drawPath(path);
}

void people(QPainter &p) {
    p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
    p.drawEllipse(QPointF(16.5, 9), 2.7, 2.7);
    QPainterPath body;
    body.moveTo(2.5, 20);
    // The control points pull the curve up without being reached: its top is at 0.25 × 20 + 0.75 ×
    // 13.5 ≈ 15.1, clear of the head, which ends at 11.5.
    body.cubicTo(2.5, 13.5, 15.5, 13.5, 15.5, 20);
    body.closeSubpath();
    p.drawPath(body);
    // A single stroke stands for the shoulder of the smaller figure behind.
    p.drawLine(QPointF(17, 14), QPointF(21.5, 19.5));
}

void person(QPainter &p) {
    p.drawEllipse(QPointF(12, 8), 4, 4);
    QPainterPath body;
    body.moveTo(4, 21);
    // Tops out at 0.25 × 21 + 0.75 × 13.5 ≈ 15.4, below the head's edge at 12.
    body.cubicTo(4, 13.5, 20, 13.5, 20, 21);
    body.closeSubpath();
    p.drawPath(body);
}

void apps(QPainter &p) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawRoundedRect(QRectF(3.5 + c * 6.5, 3.5 + r * 6.5, 4, 4), 1, 1);
}

void lens(QPainter &p) {
    p.drawEllipse(QPointF(10, 10), 6, 6);
    // Starts just outside the rim, which crosses the diagonal at 10 + 6 × 0.707 ≈ 14.2, so the
    // round cap joins the two.
    p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
}

// Draws in a 24 × 24 design box.
void draw(QPainter &p, HomeIcon kind, const QColor &color) {
    // The pen reaches one unit beyond a path, so shapes need at least that margin to the box's
    // edge.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case HomeIcon::chatFilled:
        p.setBrush(color);
        [[fallthrough]];
    case HomeIcon::chatOutline:
        bubble(p);
        break;
    case HomeIcon::peopleFilled:
        p.setBrush(color);
        [[fallthrough]];
    case HomeIcon::peopleOutline:
        people(p);
        break;
    case HomeIcon::appsFilled:
        p.setBrush(color);
        [[fallthrough]];
    case HomeIcon::appsOutline:
        apps(p);
        break;
    case HomeIcon::personFilled:
        p.setBrush(color);
        [[fallthrough]];
    case HomeIcon::personOutline:
        person(p);
        break;
    case HomeIcon::search:
        lens(p);
        break;
    case HomeIcon::searchOff:
        lens(p);
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case HomeIcon::megaphone: {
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
        break;
    }
    case HomeIcon::notificationsOff: {
        QPainterPath bell;
        bell.moveTo(5, 17);
        bell.lineTo(19, 17);
        bell.lineTo(17.5, 14.5);
        bell.lineTo(17.5, 10);
        // The dome peaks at 0.25 × 10 + 0.75 × 3 = 4.75, not at the control points' 3.
        bell.cubicTo(17.5, 3, 6.5, 3, 6.5, 10);
        bell.lineTo(6.5, 14.5);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawLine(QPointF(10, 20), QPointF(14, 20));
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    }
    case HomeIcon::add:
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        break;
    case HomeIcon::personAdd:
        p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the
        // ellipse, from y = 13 down to 19. The rectangle reaches 25, outside the box, but its
        // lower half is not drawn.
        p.drawArc(QRectF(2, 13, 14, 12), 0, 180 * 16);
        p.drawLine(QPointF(19, 7), QPointF(19, 13));
        p.drawLine(QPointF(16, 10), QPointF(22, 10));
        break;
    case HomeIcon::settings:
        p.drawEllipse(QPointF(12, 12), 3, 3);
        for (int i = 0; i < 8; ++i) {
            // Saved and restored per tooth; otherwise the shifts and turns would add up. The teeth
            // run from radius 6.5, where the outer ring lies, to 9.5.
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45.0);
            p.drawLine(QPointF(0, -6.5), QPointF(0, -9.5));
            p.restore();
        }
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        break;
    case HomeIcon::chevron:
        p.drawLine(QPointF(9, 5), QPointF(16, 12));
        p.drawLine(QPointF(16, 12), QPointF(9, 19));
        break;
    case HomeIcon::copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 12), 2, 2);
        // The front sheet is whole; the one behind shows only its left and top edges.
        p.drawLine(QPointF(4, 16), QPointF(4, 5));
        p.drawLine(QPointF(4, 4), QPointF(15, 4));
        break;
    case HomeIcon::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case HomeIcon::check:
        p.drawLine(QPointF(5, 12.5), QPointF(10, 17.5));
        p.drawLine(QPointF(10, 17.5), QPointF(19.5, 7));
        break;
    }
}

} // namespace

// draw() does no scaling, so the painter it gets has to map the 24-unit box to `size`: at 48
// pixels the pen is 4 wide.
QPixmap homeIconPixmap(HomeIcon kind, int size, const QColor &color, qreal dpr) {
    return paintedIcon(size, dpr, [&](QPainter &p) { draw(p, kind, color); });
}

QIcon homeIcon(HomeIcon kind, const QColor &color) {
    QIcon out;
    // QIcon scales a pixmap down but not up, so several sizes are stored: a request for 20 is
    // served from a larger one.
    for (int s : {16, 24, 32, 48})
        out.addPixmap(homeIconPixmap(kind, s, color));
    return out;
}

} // namespace sarn
