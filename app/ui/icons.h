#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <functional>

class QPainter;

namespace sarn {

// The line icons the visual kit draws itself, so they need no icon font.
enum class IconKind {
    groups,
    backspace,
    cloudOff,
    chat,
    refresh,
    bin,
    back,
    error,
    checkCircle,
    translate
};

// `kind` in `color` on a transparent square of `size` logical pixels, at `dpr`.
QPixmap iconPixmap(IconKind kind, int size, const QColor &color, qreal dpr = 1.0);
QIcon icon(IconKind kind, const QColor &color);

// A transparent square of `size` logical pixels at `dpr`, antialiased, on which `draw` paints in
// a 24 x 24 grid: the one canvas of every icon drawn in code.
QPixmap paintedIcon(int size, qreal dpr, const std::function<void(QPainter &)> &draw);

} // namespace sarn
