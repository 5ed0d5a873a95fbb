/*
 * Draws the search screen's icons as vector strokes in one given colour, either as a single pixmap
 * or as a QIcon holding several sizes. Both public functions end in draw(), which works in fixed
 * coordinates and never sees the pixel size; size and device ratio go to paintedIcon() alone.
 */
#include "app/tools/search_icons.h"

#include "app/ui/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn {

namespace {

void draw(QPainter &p, SearchIcon kind, const QColor &color) {
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case SearchIcon::search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
        break;
    case SearchIcon::searchOff:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case SearchIcon::file: {
        QPainterPath page;
        page.moveTo(6, 3);
        page.lineTo(14, 3);
        page.lineTo(19, 8);
        page.lineTo(19, 21);
        page.lineTo(6, 21);
        page.closeSubpath();
        p.drawPath(page);
        // These two strokes meet at (14, 8) and close the cut corner into a folded one.
        p.drawLine(QPointF(14, 3), QPointF(14, 8));
        p.drawLine(QPointF(14, 8), QPointF(19, 8));
        p.drawLine(QPointF(9, 13), QPointF(16, 13));
        p.drawLine(QPointF(9, 17), QPointF(16, 17));
        break;
    }
    case SearchIcon::playCircle: {
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        QPainterPath tri;
        tri.moveTo(10, 8);
        tri.lineTo(16, 12);
        tri.lineTo(10, 16);
        tri.closeSubpath();
        // Set after the circle is drawn, so that only the triangle is filled. Its corners average
        // to (12, 12), the circle's centre.
        p.setBrush(color);
        p.drawPath(tri);
        break;
    }
    }
}

} // namespace

QPixmap searchIcon(SearchIcon kind, const QColor &color, int size, qreal dpr) {
    return paintedIcon(size, dpr, [&](QPainter &p) { draw(p, kind, color); });
}

QIcon searchIconSet(SearchIcon kind, const QColor &color) {
    QIcon out;
    for (int s : {16, 24, 32, 48, 96})
        out.addPixmap(searchIcon(kind, color, s));
    return out;
}

} // namespace sarn
