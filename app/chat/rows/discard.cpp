#include "app/chat/rows/discard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace sarn {

namespace {

struct Bin {
    std::vector<QPointer<QWidget>> widgets;
    bool queued = false;
};

Bin &bin() {
    static Bin b;
    return b;
}

void emptyBin() {
    Bin &b = bin();
    b.queued = false;
    // Deleting may drop more parts: they go to the next round.
    const std::vector<QPointer<QWidget>> widgets = std::move(b.widgets);
    b.widgets.clear();
    for (const auto &w : widgets)
        delete w.data();
}

} // namespace

void discardLater(QWidget *widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    Bin &b = bin();
    b.widgets.emplace_back(widget);
    if (b.queued) return;
    b.queued = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { emptyBin(); }, Qt::QueuedConnection);
}

} // namespace sarn
