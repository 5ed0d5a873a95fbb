#pragma once

#include <QColor>
#include <QPixmap>

namespace sarn {

// Line icons of the message rows, drawn here so they need no icon font.
enum class RowIcon { play, stop, phone, videoCamera, file, place, download, addReaction, playMark };

// `kind` in `color` on a transparent square of `size` logical pixels, at `dpr`.
QPixmap rowIconPixmap(RowIcon kind, int size, const QColor &color, qreal dpr = 1.0);

} // namespace sarn
