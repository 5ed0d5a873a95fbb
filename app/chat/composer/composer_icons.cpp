/*
 * Strokes small line pictures on demand. composerIcon() gives lazyIcon() a function that holds the
 * kind and the colour. When run with a side length, that function has paintedIcon() supply a
 * painter, and draw() strokes the one shape chosen by the kind. Nothing is cached or shared here.
 */
#include "app/chat/composer/composer_icons.h"

#include "app/chat/lazy_icon.h"
#include "app/ui/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn {

namespace {

void draw(QPainter &p, ComposerIcon kind, const QColor &color) {
    // The round cap turns drawPoint() into a round dot 1.8 units across; the keyboard's keys and
    // the smiley's eyes are drawn that way.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case ComposerIcon::mic:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. Starting at
        // 180 and sweeping 180 gives the lower half, whose lowest point (12, 18) is where the stem
        // begins.
        p.drawArc(QRectF(5.5, 7, 13, 11), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 18), QPointF(12, 21));
        break;
    case ComposerIcon::keyboard:
        p.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
        for (int i = 0; i < 4; ++i) {
            p.drawPoint(QPointF(6.5 + i * 3.7, 10));
            p.drawPoint(QPointF(6.5 + i * 3.7, 13));
        }
        p.drawLine(QPointF(8, 15.5), QPointF(16, 15.5));
        break;
    case ComposerIcon::smiley:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawPoint(QPointF(9, 10));
        p.drawPoint(QPointF(15, 10));
        p.drawArc(QRectF(8, 9, 8, 7), 200 * 16, 140 * 16);
        break;
    case ComposerIcon::plusCircle:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        break;
    case ComposerIcon::cancel:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
        break;
    case ComposerIcon::photo:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2.5, 2.5);
        p.drawEllipse(QRectF(7, 8, 3, 3));
        {
            // The block ends this path's scope before the next case label; a jump past its
            // initialisation would not compile.
            QPainterPath hill;
            hill.moveTo(4, 18);
            hill.lineTo(10, 12.5);
            hill.lineTo(14, 16);
            hill.lineTo(16.5, 13.5);
            hill.lineTo(20.5, 17.5);
            p.drawPath(hill);
        }
        break;
    case ComposerIcon::folder: {
        QPainterPath f;
        f.moveTo(3, 6.5);
        f.lineTo(9.5, 6.5);
        f.lineTo(11.5, 8.5);
        f.lineTo(21, 8.5);
        f.lineTo(21, 19);
        f.lineTo(3, 19);
        f.closeSubpath();
        p.drawPath(f);
        break;
    }
    case ComposerIcon::pin: {
        QPainterPath pin;
        pin.moveTo(12, 21.5);
        pin.cubicTo(7, 15.5, 5, 12.5, 5, 9.5);
        // Begins at (5, 9.5), where the curve before it ended, so no joining line appears. The
        // negative sweep runs clockwise over the top to (19, 9.5).
        pin.arcTo(QRectF(5, 2.5, 14, 14), 180, -180);
        pin.cubicTo(19, 12.5, 17, 15.5, 12, 21.5);
        p.drawPath(pin);
        p.drawEllipse(QRectF(9.5, 7, 5, 5));
        break;
    }
    }
}

} // namespace

QIcon composerIcon(ComposerIcon kind, const QColor &color) {
    // Captured by value, because the icon is painted after this call has returned.
    return lazyIcon([kind, color](int side) {
        return paintedIcon(side, 1.0, [&](QPainter &p) { draw(p, kind, color); });
    });
}

} // namespace sarn
