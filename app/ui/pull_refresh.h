#pragma once

#include "kit/task.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>

class QAbstractScrollArea;

namespace sarn {

class Spinner;

// Pull-to-refresh of a scrolling list, on the desktop: over-scrolling at the top of the list,
// with the wheel or by dragging the content down, is a pull. A pull runs `refresh` with the
// indicator shown until it ends; while one runs, further pulls do nothing.
class PullRefresh : public QObject {
    Q_OBJECT
public:
    // Wheel over-scroll (steps of 120) that counts as a pull.
    static constexpr int kWheelDistance = 240;
    // Downward drag, in pixels, that counts as a pull.
    static constexpr int kDragDistance = 80;

    // Watches `area`'s viewport and shows `indicator` (hidden until a pull) while a refresh
    // runs. Both belong to the caller and outlive this object.
    PullRefresh(QAbstractScrollArea *area, Spinner *indicator, std::function<kit::Task<>()> refresh,
                QObject *parent = nullptr);

    // Refreshes as a pull does.
    void pull();
    bool pulling() const { return _pulling; }
    // When set and false, a pull does nothing (for example while the list is empty).
    std::function<bool()> canPull;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static kit::Task<> _run(QPointer<PullRefresh> self);
    bool atTop() const;

    QAbstractScrollArea *_area;
    // Compared by pointer alone: while the area is being destroyed its viewport still receives
    // events, and the area is then no longer a scroll area to ask for its viewport.
    QWidget *_viewport;
    Spinner *_indicator;
    std::function<kit::Task<>()> _refresh;
    bool _pulling = false;
    int _wheel = 0;
    // The left-button drag being followed from the top of the list: where it went down, and
    // whether it has become a pull (its further events then belong to the pull, not the list).
    bool _dragging = false;
    bool _dragPulled = false;
    QPoint _dragFrom;
};

} // namespace sarn
