#pragma once

#include "app/ui/icons.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace sarn {

// The bottom bar of the narrow home: "消息", "通讯录", "更多" (only with portals) and "我",
// each an equal share of the width. The item at `index` is highlighted; `index` is not
// clamped, so an index past the last item highlights none. The first item carries the unread
// badge.
class _TabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    static constexpr int kIcon = 25;

    struct Item {
        IconKind outline;
        IconKind filled;
        QString label;
    };

    _TabBar(int index, std::int64_t unread, bool showMore, std::function<void(int)> onSelect,
            QWidget *parent = nullptr);

    void set(int index, std::int64_t unread, bool showMore);

    int index() const { return _index; }
    const std::vector<Item> &items() const { return _items; }
    // The badge text of the first item; empty without a badge.
    QString badge() const;
    QRect itemRect(int i) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int _index;
    std::int64_t _unread;
    bool _showMore;
    std::function<void(int)> _onSelect;
    std::vector<Item> _items;
};

} // namespace sarn
