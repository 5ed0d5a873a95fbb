#pragma once

#include <QIcon>
#include <QPixmap>

#include <functional>

namespace sarn {

// An icon painted when it is first drawn, at the size (in device pixels) it is drawn at, instead
// of a set of pixmaps painted when the widget is built. `paint` gets the side in device pixels and
// returns a square pixmap of that side; each side is painted once per icon.
QIcon lazyIcon(std::function<QPixmap(int side)> paint);

} // namespace sarn
