/*
 * Places the message menu by working in window coordinates and mapping the result back to the
 * screen.
 */
#include "app/chat/message_menu.h"

#include <QWidget>

#include <algorithm>

namespace sarn {

namespace {

// Clamps without requiring lo <= hi: a window too short for the margins pins to `lo`.
int clampTo(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

} // namespace

int messageMenuTop(int entries, int windowHeight, int pointerY, int safeTop, int bottomInset) {
    using namespace messagemenu;
    const int menuHeight = entries * kItemHeight + kPadding;
    const int highest = safeTop + kEdgeGap;
    // Five entries are 256 high, so in a 600 high window the top lies between 8 and 336: a pointer
    // at 500 gives 448, cut to 336. At height 200 the limit would be -64 and is raised to 8,
    // letting the menu's bottom run out.
    const int lowest =
        clampTo(windowHeight - bottomInset - menuHeight - kEdgeGap, highest, windowHeight);
    return clampTo(pointerY - kAbovePointer, highest, lowest);
}

QPoint messageMenuAt(const QWidget *anyInWindow, QPoint globalPointer, int entries) {
    const QWidget *window = anyInWindow->window();
    const QPoint local = window->mapFromGlobal(globalPointer);
    const int top = messageMenuTop(entries, window->height(), local.y());
    return window->mapToGlobal(QPoint(local.x(), top));
}

} // namespace sarn
