/*
 * Draws line icons as vector strokes, so one set of shapes serves any size, colour and pixel
 * ratio. contactPixmap() has paintedIcon() set up the painter and passes it to draw(), which picks
 * the strokes by kind; contactIcon() bundles two such pixmaps into a QIcon. Coordinates are in
 * design units, with y growing downwards.
 */
#include "app/contacts/contact_icons.h"

#include "app/ui/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn {

namespace {

// The head is a circle around `head`; `body` is the box that holds the shoulders, not a shape that
// is drawn itself.
void person(QPainter &p, QPointF head, qreal r, QRectF body) {
    p.drawEllipse(head, r, r);
    QPainterPath shoulders;
    shoulders.moveTo(body.left(), body.bottom());
    // Both control points sit on the box's top edge, so the curve rises three quarters of its
    // height: with {3, 14, 12, 6} it starts at y 20 and peaks at 15.5. It is left open at the
    // bottom.
    shoulders.cubicTo(body.left(), body.top(), body.right(), body.top(), body.right(),
                      body.bottom());
    p.drawPath(shoulders);
}

// Draws in a 24 × 24 design box.
void draw(QPainter &p, ContactIcon kind, const QColor &color) {
    // Shapes are outlined with this pen and no fill, unless a case sets its own.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case ContactIcon::personAdd:
        person(p, {9, 8}, 3.5, {3, 14, 12, 6});
        p.drawLine(QPointF(19, 7), QPointF(19, 13));
        p.drawLine(QPointF(16, 10), QPointF(22, 10));
        break;
    case ContactIcon::orgTree:
        p.drawRect(QRectF(9, 3, 6, 5));
        p.drawRect(QRectF(2.5, 16, 6, 5));
        p.drawRect(QRectF(15.5, 16, 6, 5));
        p.drawLine(QPointF(12, 8), QPointF(12, 12));
        // The crossbar spans the centres of the two lower boxes, 2.5 + 3 = 5.5 and 15.5 + 3 =
        // 18.5, so the drops below it land on the middle of their top edges.
        p.drawLine(QPointF(5.5, 12), QPointF(18.5, 12));
        p.drawLine(QPointF(5.5, 12), QPointF(5.5, 16));
        p.drawLine(QPointF(18.5, 12), QPointF(18.5, 16));
        break;
    case ContactIcon::group:
        person(p, {9, 8}, 3.2, {3, 14, 12, 6});
        person(p, {16.5, 8.5}, 2.6, {14, 14.5, 8, 5.5});
        break;
    case ContactIcon::groupOff:
        person(p, {9, 8}, 3.2, {3, 14, 12, 6});
        person(p, {16.5, 8.5}, 2.6, {14, 14.5, 8, 5.5});
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case ContactIcon::forum: {
        QPainterPath back;
        back.addRoundedRect(QRectF(3, 3, 13, 10), 3, 3);
        p.drawPath(back);
        p.drawLine(QPointF(6, 13), QPointF(5, 16));
        QPainterPath front;
        // The path stays open between (9, 15) and (18, 8), where the back bubble lies, so the two
        // outlines do not cross.
        front.moveTo(18, 8);
        front.lineTo(21, 8);
        front.lineTo(21, 17);
        front.lineTo(19, 17);
        front.lineTo(19, 20);
        front.lineTo(16, 17);
        front.lineTo(9, 17);
        front.lineTo(9, 15);
        p.drawPath(front);
        break;
    }
    case ContactIcon::personSearch:
        person(p, {9, 7.5}, 3.5, {3, 13.5, 11, 6.5});
        p.drawEllipse(QPointF(17, 15), 3, 3);
        // The handle starts about 3.1 units from the lens centre, just at the rim of its radius of
        // 3.
        p.drawLine(QPointF(19.2, 17.2), QPointF(21.5, 19.5));
        break;
    case ContactIcon::personOff:
        person(p, {12, 8}, 3.8, {5, 14, 14, 6});
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case ContactIcon::building:
        p.drawRect(QRectF(4, 3, 10, 18));
        p.drawRect(QRectF(14, 9, 6, 12));
        for (qreal y : {7.0, 11.0, 15.0}) {
            // A point drawn with a round-capped pen of width 2 shows as a dot, here one window.
            p.drawPoint(QPointF(7.5, y));
            p.drawPoint(QPointF(10.5, y));
        }
        break;
    case ContactIcon::folder: {
        QPainterPath path;
        path.moveTo(3, 6);
        path.lineTo(9, 6);
        path.lineTo(11, 8);
        path.lineTo(21, 8);
        path.lineTo(21, 19);
        path.lineTo(3, 19);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case ContactIcon::tag:
        p.drawLine(QPointF(9, 4), QPointF(7, 20));
        p.drawLine(QPointF(17, 4), QPointF(15, 20));
        p.drawLine(QPointF(4, 9), QPointF(20, 9));
        p.drawLine(QPointF(4, 15), QPointF(20, 15));
        break;
    case ContactIcon::chevron:
        p.drawLine(QPointF(9, 6), QPointF(15, 12));
        p.drawLine(QPointF(15, 12), QPointF(9, 18));
        break;
    case ContactIcon::checked:
        // The disc is filled without an outline, and the tick is then stroked in white over it;
        // `color` tints the disc alone.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(7.5, 12.5), QPointF(10.5, 15.5));
        p.drawLine(QPointF(10.5, 15.5), QPointF(16.5, 9));
        break;
    case ContactIcon::unchecked:
        // The radius of 9.5 plus half the pen width reaches 10.5 units from the centre, which
        // stays inside the box.
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        break;
    case ContactIcon::search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
        break;
    }
}

} // namespace

QPixmap contactPixmap(ContactIcon kind, int size, const QColor &color, qreal dpr) {
    // The lambda holds references to this call's arguments, so it must not be kept beyond the
    // call.
    return paintedIcon(size, dpr, [&](QPainter &p) { draw(p, kind, color); });
}

QIcon contactIcon(ContactIcon kind, const QColor &color, int size) {
    QIcon icon;
    // With pixmaps for ratios 1 and 2 added, QIcon can choose the one that suits the screen.
    icon.addPixmap(contactPixmap(kind, size, color, 1.0));
    icon.addPixmap(contactPixmap(kind, size, color, 2.0));
    return icon;
}

} // namespace sarn
