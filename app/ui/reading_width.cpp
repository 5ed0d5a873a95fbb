#include "app/ui/reading_width.h"

#include <algorithm>

namespace sarn {

ReadingWidth::ReadingWidth(QWidget *child, int maxWidth, QWidget *parent)
    : QWidget(parent), _child(child), _maxWidth(maxWidth) {
    setObjectName(QStringLiteral("readingWidth"));
    _child->setParent(this);
    place();
}

QSize ReadingWidth::sizeHint() const {
    const QSize s = _child->sizeHint();
    return {std::min(s.width(), _maxWidth), s.height()};
}

QSize ReadingWidth::minimumSizeHint() const {
    const QSize s = _child->minimumSizeHint();
    return {std::min(s.width(), _maxWidth), s.height()};
}

void ReadingWidth::resizeEvent(QResizeEvent *) { place(); }

void ReadingWidth::place() {
    const int w = std::min(width(), _maxWidth);
    // The child takes the full height given: a page, a list or a form that scrolls itself.
    _child->setGeometry((width() - w) / 2, 0, w, height());
}

} // namespace sarn
