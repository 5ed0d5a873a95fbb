/*
 * Lays out tappable tiles in rows and keeps the panel's height in step with its width. The
 * constructor turns each item into a child widget. Every resize then places the children and
 * derives the height from the same column rule, so placement and height have to change together. A
 * tile paints itself and runs its callback on a left click.
 */
#include "app/chat/composer/panel_grid.h"

#include "app/ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace sarn {

namespace {

constexpr double kTint = 0.10;

QFont labelFont(const QFont &base) {
    QFont f = base;
    // Pixel sizes are whole numbers, so 12.5 becomes 13. sizeHint() and paintEvent() both use this
    // font, which keeps the reserved height equal to the drawn one.
    f.setPixelSize(qRound(PanelItem::kLabelPx));
    return f;
}

} // namespace

PanelItem::PanelItem(QIcon icon, QString label, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), _icon(std::move(icon)), _label(std::move(label)), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("ChatPanelItem"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_label);
}

QSize PanelItem::sizeHint() const {
    const QFontMetrics fm(labelFont(font()));
    return {kTile, kTile + kLabelGap + fm.height()};
}

void PanelItem::tap() {
    // Runs a copy, so the function stays alive even if the callback deletes this item.
    auto run = _onTap;
    if (run) run();
}

void PanelItem::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile((width() - kTile) / 2.0, 0, kTile, kTile);
    QColor tint = colors::brand;
    tint.setAlphaF(kTint);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(tile, kTileRadius, kTileRadius);
    // Rounded to whole pixels for QIcon: in an item 113 wide the tile's centre is (56.5, 29),
    // which puts the icon at (43, 16).
    const QRect iconRect(qRound(tile.center().x() - kIcon / 2.0),
                         qRound(tile.center().y() - kIcon / 2.0), kIcon, kIcon);
    _icon.paint(&p, iconRect);
    const QFont f = labelFont(font());
    p.setFont(f);
    p.setPen(colors::text);
    const QFontMetrics fm(f);
    const QRect text(0, kTile + kLabelGap, width(), fm.height());
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
               fm.elidedText(_label, Qt::ElideRight, width()));
}

void PanelItem::mouseReleaseEvent(QMouseEvent *event) {
    // A press that is dragged off the item and released outside does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        event->accept();
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

PanelGrid::PanelGrid(std::vector<Item> items, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChatAttachPanel"));
    for (auto &item : items)
        _items.push_back(new PanelItem(item.icon, item.label, item.onTap, this));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(heightForWidth(kWideFrom));
}

int PanelGrid::heightForWidth(int width) const {
    // The column limit is compared with the width inside the padding, so six columns begin at a
    // panel width of 552, not 520.
    const int inner = std::max(1, width - 2 * kPad);
    const int c = columnsFor(inner);
    // Division rounded up: 5 items in 4 columns give (5 + 3) / 4 = 2 rows, and no items give 0.
    const int rows = (static_cast<int>(_items.size()) + c - 1) / c;
    const int itemH = _items.empty() ? 0 : _items.front()->sizeHint().height();
    return 2 * kPad + rows * itemH + std::max(0, rows - 1) * kRowGap;
}

QSize PanelGrid::sizeHint() const {
    const int w = std::max(width(), 320);
    return {w, heightForWidth(w)};
}

void PanelGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
    const int want = heightForWidth(width());
    // A new height brings another resize event. The height depends on the width alone, so the
    // second pass finds it unchanged and stops.
    if (want != height()) setFixedHeight(want);
}

void PanelGrid::place() {
    const int inner = std::max(1, width() - 2 * kPad);
    const int c = columnsFor(inner);
    const int w = itemWidthFor(inner);
    for (std::size_t i = 0; i < _items.size(); ++i) {
        const int col = static_cast<int>(i) % c;
        const int row = static_cast<int>(i) / c;
        const int h = _items[i]->sizeHint().height();
        // With a panel 520 wide there are 4 columns of 113, so the item at index 5 lands in column
        // 1 of row 1, at x = 16 + 125 = 141.
        _items[i]->setGeometry(kPad + col * (w + kGap), kPad + row * (h + kRowGap), w, h);
    }
}

} // namespace sarn
