/*
 * Turns a frame into a single tap target, where the release decides whether a press counts as a
 * tap.
 */
#include "app/home/tappable.h"

#include <QMouseEvent>

namespace sarn {

Tappable::Tappable(QWidget *parent) : QFrame(parent) { setCursor(Qt::PointingHandCursor); }

void Tappable::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) event->accept();
}

// Qt sends the release to the widget that was pressed, so dragging off before letting go cancels
// the tap.
void Tappable::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

} // namespace sarn
