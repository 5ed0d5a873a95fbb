/*
 * Paints the people and directory icons in the 24 × 24 box, one switch case per kind. Figures
 * needed by more than one kind come from the helpers above the switch, which set neither pen nor
 * brush and so take their look from what the case or the caller has set. The returned bool steers
 * the caller: true ends its search, false sends it on to the next family.
 */
#include "app/ui/icon_shapes.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn::icon_shapes {

namespace {

// A head of radius `r` above shoulders that fill `body`'s width and curve up to its top.
void person(QPainter &p, QPointF head, qreal r, QRectF body) {
    p.drawEllipse(head, r, r);
    QPainterPath shoulders;
    shoulders.moveTo(body.left(), body.bottom());
    // Both control points lie on the top edge, so the curve peaks three quarters of the way up:
    // for {3, 14, 12, 6} it runs from y 20 to 15.5. The path stays open, so no base line is
    // stroked.
    shoulders.cubicTo(body.left(), body.top(), body.right(), body.top(), body.right(),
                      body.bottom());
    p.drawPath(shoulders);
}

// The tab bar's people and person: closed outlines, so the selected item can fill them.
void people(QPainter &p) {
    p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
    p.drawEllipse(QPointF(16.5, 9), 2.7, 2.7);
    QPainterPath body;
    body.moveTo(2.5, 20);
    body.cubicTo(2.5, 13.5, 15.5, 13.5, 15.5, 20);
    // A fill would close the path by itself, but the stroke along the base needs this.
    body.closeSubpath();
    p.drawPath(body);
    p.drawLine(QPointF(17, 14), QPointF(21.5, 19.5));
}

void closedPerson(QPainter &p) {
    p.drawEllipse(QPointF(12, 8), 4, 4);
    QPainterPath body;
    body.moveTo(4, 21);
    body.cubicTo(4, 13.5, 20, 13.5, 20, 21);
    body.closeSubpath();
    p.drawPath(body);
}

void twoPeople(QPainter &p) {
    // The bodies overlap by one unit, x 14 to 15.
    person(p, {9, 8}, 3.2, {3, 14, 12, 6});
    person(p, {16.5, 8.5}, 2.6, {14, 14.5, 8, 5.5});
}

} // namespace

bool drawPeople(QPainter &p, IconKind kind, const QColor &color) {
    switch (kind) {
    case IconKind::groups:
        // Without a pen the shapes keep their exact size; a 2-unit stroke would widen each by one
        // unit all round.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(9, 8), 3.6, 3.6);
        p.drawEllipse(QPointF(16.5, 9), 2.8, 2.8);
        // The corner radius is half the height, which turns both bodies into pills.
        p.drawRoundedRect(QRectF(2.5, 13.5, 13, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(14, 14, 8, 6), 3, 3);
        return true;
    case IconKind::group:
        twoPeople(p);
        return true;
    case IconKind::groupOff:
        twoPeople(p);
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        return true;
    case IconKind::peopleFilled:
        // Only the brush differs from the outline kind, so both variants share one silhouette.
        p.setBrush(color);
        [[fallthrough]];
    case IconKind::peopleOutline:
        people(p);
        return true;
    case IconKind::personFilled:
        p.setBrush(color);
        [[fallthrough]];
    case IconKind::personOutline:
        closedPerson(p);
        return true;
    case IconKind::personAdd:
        person(p, {9, 8}, 3.5, {3, 14, 12, 6});
        p.drawLine(QPointF(19, 7), QPointF(19, 13));
        p.drawLine(QPointF(16, 10), QPointF(22, 10));
        return true;
    case IconKind::personSearch:
        person(p, {9, 7.5}, 3.5, {3, 13.5, 11, 6.5});
        p.drawEllipse(QPointF(17, 15), 3, 3);
        // The handle starts about 3.1 units from the lens centre, right at its ring of radius 3.
        p.drawLine(QPointF(19.2, 17.2), QPointF(21.5, 19.5));
        return true;
    case IconKind::personOff:
        person(p, {12, 8}, 3.8, {5, 14, 14, 6});
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        return true;
    case IconKind::orgTree:
        p.drawRect(QRectF(9, 3, 6, 5));
        p.drawRect(QRectF(2.5, 16, 6, 5));
        p.drawRect(QRectF(15.5, 16, 6, 5));
        // The trunk ends on the bar at y 12, whose ends, 5.5 and 18.5, are the centres of the
        // lower boxes.
        p.drawLine(QPointF(12, 8), QPointF(12, 12));
        p.drawLine(QPointF(5.5, 12), QPointF(18.5, 12));
        p.drawLine(QPointF(5.5, 12), QPointF(5.5, 16));
        p.drawLine(QPointF(18.5, 12), QPointF(18.5, 16));
        return true;
    case IconKind::building:
        p.drawRect(QRectF(4, 3, 10, 18));
        p.drawRect(QRectF(14, 9, 6, 12));
        for (qreal y : {7.0, 11.0, 15.0}) {
            // A point takes its size from the pen: 2 units wide with round caps gives a round dot.
            p.drawPoint(QPointF(7.5, y));
            p.drawPoint(QPointF(10.5, y));
        }
        return true;
    case IconKind::folder: {
        QPainterPath path;
        path.moveTo(3, 6);
        path.lineTo(9, 6);
        path.lineTo(11, 8);
        path.lineTo(21, 8);
        path.lineTo(21, 19);
        path.lineTo(3, 19);
        path.closeSubpath();
        p.drawPath(path);
        return true;
    }
    case IconKind::tag:
        p.drawLine(QPointF(9, 4), QPointF(7, 20));
        p.drawLine(QPointF(17, 4), QPointF(15, 20));
        p.drawLine(QPointF(4, 9), QPointF(20, 9));
        p.drawLine(QPointF(4, 15), QPointF(20, 15));
        return true;
    case IconKind::checkCircle:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        // The white tick must come after the disc, which would otherwise cover it.
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(7, 12.5), QPointF(10.5, 16));
        p.drawLine(QPointF(10.5, 16), QPointF(17, 8.5));
        return true;
    case IconKind::unchecked:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        return true;
    default:
        return false;
    }
}

} // namespace sarn::icon_shapes
