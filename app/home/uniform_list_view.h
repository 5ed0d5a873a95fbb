#pragma once

#include <QListView>
#include <QPersistentModelIndex>

namespace sarn {

// A list view whose rows all have one height and span the viewport's width, placed by
// arithmetic: row r covers [r·height − scroll, (r + 1)·height − scroll). QListView lays every
// row out again after each insert, move or removal, which in a list of thousands costs more
// than the change itself; here such a change only sets the scroll range. Selection, keyboard,
// scrolling, hover and the delegate work as in QListView. Not supported: hidden rows,
// wrapping, icon mode, grids, spacing, left-to-right flow and dragging rows.
class UniformListView : public QListView {
    Q_OBJECT
public:
    // `rowHeight` in device-independent pixels, at least 1.
    explicit UniformListView(int rowHeight, QWidget *parent = nullptr);

    int rowHeight() const { return _rowHeight; }

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

protected:
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int rows() const;
    QModelIndex indexOfRow(int row) const;
    // The rows that [top, bottom] of the viewport meets, clamped to the list; first > last
    // when none.
    std::pair<int, int> rowsBetween(int top, int bottom) const;

    int _rowHeight;
    // The row under the mouse, painted with the hover state.
    QPersistentModelIndex _hover;
};

} // namespace sarn
