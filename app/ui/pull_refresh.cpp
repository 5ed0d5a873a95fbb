/*
 * Watches the events of a list's viewport and turns over-scrolling at the top into a refresh.
 * Wheel and drag each keep their own progress in eventFilter and meet in pull, which launches the
 * coroutine that shows the indicator, awaits the refresh and hides it again.
 */
#include "app/ui/pull_refresh.h"

#include "app/ui/spinner.h"
#include "kit/ui/guard.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace sarn {

PullRefresh::PullRefresh(QAbstractScrollArea *area, Spinner *indicator,
                         std::function<kit::Task<>()> refresh, QObject *parent)
    : QObject(parent), _area(area), _viewport(area->viewport()), _indicator(indicator),
      _refresh(std::move(refresh)) {
    _indicator->hide();
    _viewport->installEventFilter(this);
}

bool PullRefresh::atTop() const { return _area->verticalScrollBar()->value() == 0; }

bool PullRefresh::eventFilter(QObject *watched, QEvent *event) {
    if (watched != _viewport) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        const int dy = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (dy > 0 && atTop()) {
            // Two notches of 120 reach the distance; turning down or leaving the top starts the
            // count again.
            _wheel += dy;
            if (_wheel >= kWheelDistance) {
                _wheel = 0;
                pull();
            }
        } else {
            _wheel = 0;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        _dragging = mouse->button() == Qt::LeftButton && atTop();
        _dragPulled = false;
        _dragFrom = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        if (!_dragging) break;
        // After the pull the moves are swallowed, so the list does not see the rest of the drag.
        if (_dragPulled) return true;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The button came up without a release reaching this filter, so the drag is dropped.
        if (!(mouse->buttons() & Qt::LeftButton)) {
            _dragging = false;
            break;
        }
        // A press at y 30 becomes a pull at y 110.
        if (mouse->position().y() - _dragFrom.y() >= kDragDistance) {
            _dragPulled = true;
            pull();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (_dragging && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            _dragging = false;
            // A drag that became a pull is no tap on the row under it.
            if (_dragPulled) return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PullRefresh::pull() {
    if (_pulling || (canPull && !canPull())) return;
    kit::launch(_run(this), "pull to refresh");
}

// Static with a QPointer because the object may be destroyed while the refresh is awaited; self is
// checked again before its members are used.
kit::Task<> PullRefresh::_run(QPointer<PullRefresh> self) {
    self->_pulling = true;
    self->_indicator->show();
    auto refresh = self->_refresh();
    co_await std::move(refresh);
    KIT_GUARD(self);
    self->_pulling = false;
    self->_indicator->hide();
}

} // namespace sarn
