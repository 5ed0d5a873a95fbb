#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace sarn {

// `_PanelItem`: a 58 x 58 rounded tile in a pale tint of the primary colour with its icon, and
// the label under it on one line. A click anywhere on it runs `onTap`.
class PanelItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTile = 58;
    static constexpr int kTileRadius = 18;
    static constexpr int kIcon = 27;
    static constexpr int kLabelGap = 7;
    static constexpr qreal kLabelPx = 12.5;

    PanelItem(QIcon icon, QString label, std::function<void()> onTap, QWidget *parent = nullptr);
    const QString &label() const { return _label; }
    void tap();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QIcon _icon;
    QString _label;
    std::function<void()> _onTap;
};

// The attachment panel: the items in a grid of 6 columns from 520 px of width on, else 4, each
// (width - (columns - 1) * 12) / columns wide, 12 px apart with 16 px between rows.
class PanelGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 520;
    static constexpr int kGap = 12;
    static constexpr int kRowGap = 16;
    static constexpr int kPad = 16;

    struct Item {
        QIcon icon;
        QString label;
        std::function<void()> onTap;
    };
    explicit PanelGrid(std::vector<Item> items, QWidget *parent = nullptr);

    static int columnsFor(int width) { return width >= kWideFrom ? 6 : 4; }
    static int itemWidthFor(int width) {
        const int c = columnsFor(width);
        return (width - (c - 1) * kGap) / c;
    }
    const std::vector<PanelItem *> &items() const { return _items; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    std::vector<PanelItem *> _items;
};

} // namespace sarn
