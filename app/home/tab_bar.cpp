/*
 * Paints the whole bar itself instead of using child widgets. itemRect() is the shared geometry:
 * painting and hit testing both go through it, so what is drawn and what reacts agree. set() is
 * the one way to change the state and schedules a repaint. A click is only reported through the
 * callback; the highlight moves when the owner answers with set().
 */
#include "app/home/tab_bar.h"

#include "app/home/conversation_model.h"
#include "app/l10n/l10n.h"
#include "app/ui/theme.h"
#include "app/ui/icons.h"

#include <QMouseEvent>
#include <QPainter>

namespace sarn {

namespace {

// 11.5 logical pixels, rounded: fonts take whole pixel sizes.
constexpr int kLabelPx = 12;
// This is also the badge's smallest width, so a short number sits in a circle.
constexpr int kBadgeHeight = 16;

} // namespace

_TabBar::_TabBar(int index, std::int64_t unread, bool showMore, std::function<void(int)> onSelect,
                 QWidget *parent)
    : QWidget(parent), _index(index), _unread(unread), _showMore(!showMore),
      _onSelect(std::move(onSelect)) {
    setObjectName("HomeTabBar");
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    set(index, unread, showMore);
}

void _TabBar::set(int index, std::int64_t unread, bool showMore) {
    // The items are rebuilt only when the optional entry comes or goes. That entry sits before the
    // last one, so the last item is index 3 with it and index 2 without it; the owner's indexes
    // must follow.
    if (showMore != _showMore) {
        _items.clear();
        _items.push_back({IconKind::chatOutline, IconKind::chatFilled, tl(QStringLiteral("消息"))});
        _items.push_back(
            {IconKind::peopleOutline, IconKind::peopleFilled, tl(QStringLiteral("通讯录"))});
        if (showMore)
            _items.push_back(
                {IconKind::appsOutline, IconKind::appsFilled, tl(QStringLiteral("更多"))});
        _items.push_back(
            {IconKind::personOutline, IconKind::personFilled, tl(QStringLiteral("我"))});
    }
    _index = index;
    _unread = unread;
    _showMore = showMore;
    update();
}

// Zero and negative counts give no badge, the same test paintEvent() uses before drawing one.
QString _TabBar::badge() const { return _unread > 0 ? badgeText(_unread) : QString(); }

QRect _TabBar::itemRect(int i) const {
    const int n = int(_items.size());
    // Both edges are computed from the full width, so rounding leaves no gap or overlap. With 4
    // items, a width of 361 gives edges 0, 90, 180, 270 and 361: the last item takes the extra
    // pixel.
    const int x0 = width() * i / n;
    const int x1 = width() * (i + 1) / n;
    return {x0, 0, x1 - x0, height()};
}

QSize _TabBar::sizeHint() const { return {360, kHeight}; }

void _TabBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    p.setPen(QPen(colors::divider, 1));
    p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    const qreal dpr = devicePixelRatioF();
    for (int i = 0; i < int(_items.size()); ++i) {
        const QRect r = itemRect(i);
        const bool on = i == _index;
        const QColor c = on ? colors::brand : colors::textSecondary;
        const QPointF iconAt(r.center().x() - kIcon / 2.0, r.top() + 5);
        p.drawPixmap(iconAt,
                     iconPixmap(on ? _items[std::size_t(i)].filled : _items[std::size_t(i)].outline,
                                kIcon, c, dpr));
        QFont f = font();
        f.setPixelSize(kLabelPx);
        f.setWeight(on ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(r.left(), r.top() + 31, r.width(), 16), Qt::AlignCenter,
                   _items[std::size_t(i)].label);
        if (i == 0 && _unread > 0) {
            QFont bf = font();
            bf.setPixelSize(10);
            bf.setWeight(QFont::DemiBold);
            const QString text = badge();
            // Four pixels of padding on each side: text 20 wide gives a badge of 28, while text 6
            // wide would give 14 and is raised to 16.
            const qreal w =
                std::max<qreal>(kBadgeHeight, QFontMetricsF(bf).horizontalAdvance(text) + 8);
            const QRectF b(iconAt.x() + kIcon - 6, r.top() + 2, w, kBadgeHeight);
            p.setPen(Qt::NoPen);
            p.setBrush(colors::error);
            p.drawRoundedRect(b, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
            p.setPen(Qt::white);
            p.setFont(bf);
            p.drawText(b, Qt::AlignCenter, text);
        }
    }
}

void _TabBar::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < int(_items.size()); ++i)
        if (itemRect(i).contains(event->position().toPoint())) {
            if (_onSelect) _onSelect(i);
            // Returns straight after the callback, which may have called set() and replaced
            // _items.
            return;
        }
}

} // namespace sarn
