#include "app/chat/rows/discard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

namespace sarn {

namespace {

constexpr const char *kDiscarded = "sarnDiscarded";

struct Bin {
    // The plain pointer keeps a part reachable while it waits (a program that ends before the
    // turn is over has not lost it); the guard sees a part that went another way.
    std::vector<std::pair<QWidget *, QPointer<QWidget>>> widgets;
    bool queued = false;
};

Bin &bin() {
    // Never destroyed: parts still waiting when the program ends stay reachable.
    static Bin *const b = new Bin;
    return *b;
}

void emptyBin() {
    Bin &b = bin();
    b.queued = false;
    // Deleting may drop more parts: they go to the next round.
    const auto widgets = std::move(b.widgets);
    b.widgets.clear();
    for (const auto &[part, alive] : widgets)
        if (alive) delete part;
}

// A part waiting to go is hidden but still among its parent's children, so a second clear of
// the parent finds it again.
bool isDiscarded(const QWidget *widget) { return widget->property(kDiscarded).toBool(); }

} // namespace

void discardLater(QWidget *widget) {
    if (!widget || isDiscarded(widget)) return;
    widget->hide();
    // The part stays with its parent until it goes: taking it away would have the program's
    // style sheet unpolish and polish it and all its children again, which costs more than
    // the whole row did.
    widget->setProperty(kDiscarded, true);
    Bin &b = bin();
    b.widgets.emplace_back(widget, widget);
    if (b.queued) return;
    b.queued = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { emptyBin(); }, Qt::QueuedConnection);
}

} // namespace sarn
