#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace sarn {

// Geometry of the message context menu: items 48 px high plus 8 px of padding above and below,
// kept 8 px inside the window and opened 52 px above the pointer so the pressed row stays
// visible under it.
namespace messagemenu {
constexpr int kItemHeight = 48;
constexpr int kPadding = 16;
constexpr int kEdgeGap = 8;
constexpr int kAbovePointer = 52;
} // namespace messagemenu

// The top of a menu of `entries` items in a window `windowHeight` high, for a pointer at
// `pointerY`; all in window coordinates. `safeTop` is the top of the safe area and
// `bottomInset` the room a keyboard or the like takes at the bottom (both 0 on the desktop).
int messageMenuTop(int entries, int windowHeight, int pointerY, int safeTop = 0,
                   int bottomInset = 0);

// The global position of the menu's top left corner for a pointer at `globalPointer` over the
// window of `anyInWindow`: the pointer's x, and the top above.
QPoint messageMenuAt(const QWidget *anyInWindow, QPoint globalPointer, int entries);

} // namespace sarn
