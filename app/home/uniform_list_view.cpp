/*
 * Replaces QListView's item layout with arithmetic on one fixed row height, so the cost of
 * painting or scrolling doesn't grow with the row count. Content position is row times _rowHeight,
 * and subtracting verticalOffset(), the scroll bar's value, gives viewport position. Hit testing,
 * selection and painting all rest on that conversion. updateGeometries() sets the scroll range
 * from the row count, so methods that depend on a current range run the delayed layout first.
 */
#include "app/home/uniform_list_view.h"

#include <QHoverEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace sarn {

UniformListView::UniformListView(int rowHeight, QWidget *parent)
    : QListView(parent), _rowHeight(std::max(1, rowHeight)) {
    setUniformItemSizes(true);
    // Makes the scroll bar count pixels rather than rows, which verticalOffset() relies on.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int UniformListView::rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }

// Uses the model without a null check; callers first make sure that a model exists.
QModelIndex UniformListView::indexOfRow(int row) const {
    return model()->index(row, modelColumn(), rootIndex());
}

// Turns an inclusive span of viewport y values into an inclusive pair of rows; first > last means
// none. With rows of 50 and an offset of 120, the span 0 to 99 becomes 120 to 219, which is rows 2
// to 4. The last row is capped at the row count, so an empty model gives -1.
std::pair<int, int> UniformListView::rowsBetween(int top, int bottom) const {
    const int offset = verticalOffset();
    const int from = top + offset;
    const int to = bottom + offset;
    // Needed because integer division rounds toward zero: a span ending at -10 would otherwise
    // count as row 0.
    if (to < 0 || from > to) return {0, -1};
    return {std::max(0, from) / _rowHeight, std::min(rows() - 1, to / _rowHeight)};
}

// The rectangle may lie outside the viewport when the row is scrolled away. An index of another
// model, column or parent gives an empty one.
QRect UniformListView::visualRect(const QModelIndex &index) const {
    if (!index.isValid() || index.model() != model() || index.column() != modelColumn() ||
        index.parent() != rootIndex())
        return {};
    return {0, index.row() * _rowHeight - verticalOffset(), viewport()->width(), _rowHeight};
}

QModelIndex UniformListView::indexAt(const QPoint &point) const {
    if (!model() || point.x() < 0 || point.x() >= viewport()->width() || point.y() < 0 ||
        point.y() >= viewport()->height())
        return {};
    const int row = (point.y() + verticalOffset()) / _rowHeight;
    // Below the last row there is viewport but no item, so the result is invalid there.
    return row < rows() ? indexOfRow(row) : QModelIndex();
}

void UniformListView::scrollTo(const QModelIndex &index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()) return;
    // The scroll range must already count rows inserted in this pass.
    executeDelayedItemsLayout();
    const int top = index.row() * _rowHeight;
    const int height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    int target = bar->value();
    // For row 10 at height 50 in a viewport of 320, top is 500: PositionAtBottom gives 230 and
    // PositionAtCenter gives 365. Results outside the scroll range need no care here, since
    // setValue() clamps them.
    switch (hint) {
    case PositionAtTop:
        target = top;
        break;
    case PositionAtBottom:
        target = top + _rowHeight - height;
        break;
    case PositionAtCenter:
        target = top - (height - _rowHeight) / 2;
        break;
    // Scrolls by the least amount that shows the row, and not at all when it is already in full
    // view.
    case EnsureVisible:
        if (top < target)
            target = top;
        else if (top + _rowHeight > target + height)
            target = top + _rowHeight - height;
        break;
    }
    bar->setValue(target);
}

void UniformListView::doItemsLayout() {
    // Nothing to measure: the scroll range follows from the row count.
    QAbstractItemView::doItemsLayout();
}

int UniformListView::horizontalOffset() const { return 0; }

int UniformListView::verticalOffset() const { return verticalScrollBar()->value(); }

// Works out a target row and clamps it at the end, so the cases needn't check bounds: page up from
// row 3 with a page of 6 gives -3 and lands on row 0. Without a current item, every action goes to
// the first row. Left and right keep the row.
QModelIndex UniformListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    executeDelayedItemsLayout();
    const int count = rows();
    if (count == 0) return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return indexOfRow(0);
    const int row = current.row();
    // Whole rows that fit, but at least one, or paging would stand still in a viewport lower than
    // a row.
    const int page = std::max(1, viewport()->height() / _rowHeight);
    int next = row;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        next = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        next = row + 1;
        break;
    case MovePageUp:
        next = row - page;
        break;
    case MovePageDown:
        next = row + page;
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = count - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return indexOfRow(std::clamp(next, 0, count - 1));
}

void UniformListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel()) return;
    // A rubber band dragged up or left has negative width or height; normalizing puts its edges in
    // order.
    const QRect r = rect.normalized();
    QItemSelection selection;
    if (r.right() >= 0 && r.left() < viewport()->width()) {
        const auto [first, last] = rowsBetween(r.top(), r.bottom());
        if (first <= last) selection.select(indexOfRow(first), indexOfRow(last));
    }
    // Called even with an empty selection, so that a command which clears still does so when the
    // rectangle touches no row.
    selectionModel()->select(selection, command);
}

QRegion UniformListView::visualRegionForSelection(const QItemSelection &selection) const {
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const auto &range : selection) {
        // Skips ranges under another parent and ranges that don't include the displayed column.
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > modelColumn() ||
            range.right() < modelColumn())
            continue;
        // One rectangle covers the whole range, so a long selection costs no more than a short
        // one; rows 2 to 4 at height 50 make it 150 high.
        const QRect r(0, range.top() * _rowHeight - verticalOffset(), shown.width(),
                      (range.bottom() - range.top() + 1) * _rowHeight);
        region += r & shown;
    }
    return region;
}

void UniformListView::updateGeometries() {
    const int height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(_rowHeight);
    bar->setPageStep(height);
    // The maximum puts the end of the last row at the bottom edge: 100 rows of 50 in a viewport of
    // 320 give 4680. Content that fits gives 0, so there is nothing to scroll.
    bar->setRange(0, std::max(0, rows() * _rowHeight - height));
    horizontalScrollBar()->setRange(0, 0);
    // Past QListView's own, which would measure every row.
    QAbstractItemView::updateGeometries();
}

void UniformListView::resizeEvent(QResizeEvent *event) {
    // QListView waits 100 ms and lays out again; the range here is known at once.
    QAbstractItemView::resizeEvent(event);
}

void UniformListView::paintEvent(QPaintEvent *event) {
    if (!model()) return;
    const QRect area = event->rect();
    // Limits the work to the rows that touch the area to be repainted.
    const auto [first, last] = rowsBetween(area.top(), area.bottom());
    if (first > last) return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State base = option.state;
    const bool enabled = base & QStyle::State_Enabled;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel *selected = selectionModel();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = indexOfRow(row);
        option.rect = visualRect(index);
        // One option object serves all rows, so its state is reset here; otherwise selection or
        // hover would carry over to the next row.
        option.state = base;
        if (selected && selected->isSelected(index)) option.state |= QStyle::State_Selected;
        // Per-item flags matter only in an enabled view. In a disabled one, the base state already
        // lacks State_Enabled.
        if (enabled) {
            const bool itemEnabled = model()->flags(index) & Qt::ItemIsEnabled;
            if (!itemEnabled) option.state &= ~QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal
                                                            : QPalette::Disabled);
        }
        if (focus && index == current) option.state |= QStyle::State_HasFocus;
        if (index == _hover) option.state |= QStyle::State_MouseOver;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

bool UniformListView::viewportEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Recorded before the event goes on to QListView, so a repaint that follows finds the new
        // row. Over empty space indexAt() is invalid, and then no row matches in paintEvent().
        _hover = indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        _hover = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void UniformListView::mouseMoveEvent(QMouseEvent *event) {
    _hover = indexAt(event->position().toPoint());
    QListView::mouseMoveEvent(event);
}

} // namespace sarn
