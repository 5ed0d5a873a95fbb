/*
 * Draws a vertical bar with the user's avatar over four tab buttons, which paint their own icon,
 * label and optional badge. A click only calls onSelect with the tab number; the selected look
 * changes when the owner calls set with the new tab, unread count and portal flag. set passes that
 * state on to the buttons, which schedule a repaint only when their part of it differs.
 */
#include "app/home/desktop_rail.h"

#include "app/home/conversation_model.h"
#include "app/l10n/l10n.h"
#include "app/session/im_service.h"
#include "app/ui/avatar.h"
#include "app/ui/theme.h"
#include "kit/ui/plain_label.h"

#include <QEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kLabelPx = 11;
constexpr int kBadgeHeight = 16;
constexpr qreal kCorner = 10;
const QColor kSelectedTint{0xFFE2F2EBu};

} // namespace

RailButton::RailButton(int tab, IconKind outline, IconKind filled, const QString &label,
                       QWidget *parent)
    : QAbstractButton(parent), _tab(tab), _outline(outline), _filled(filled), _label(label) {
    setObjectName(QStringLiteral("RailButton%1").arg(tab));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    // The label is painted by hand and not set as the button's text, so assistive tools get it
    // from here.
    setAccessibleName(label);
    setFocusPolicy(Qt::NoFocus);
}

void RailButton::setSelected(bool on) {
    if (on == _selected) return;
    _selected = on;
    update();
}

void RailButton::setBadge(const QString &text) {
    if (text == _badge) return;
    _badge = text;
    update();
}

bool RailButton::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::Enter:
        // The tip waits kTooltipMs after the pointer enters and opens at the middle of the right
        // edge. Leaving or hiding drops the timer handle and takes down a tip already open.
        _tip = kit::Clock::I().oneShot(kTooltipMs, [this] {
            QToolTip::showText(mapToGlobal(QPoint(width(), height() / 2)), _label, this);
        });
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        _tip.reset();
        QToolTip::hideText();
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void RailButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = _selected ? colors::brand : colors::textSecondary;
    if (_selected || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(_selected ? kSelectedTint : colors::divider);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCorner, kCorner);
    }
    const QPointF iconAt((width() - kIcon) / 2.0, 6);
    p.drawPixmap(iconAt, iconPixmap(_selected ? _filled : _outline, kIcon, c, devicePixelRatioF()));
    QFont f = font();
    f.setPixelSize(kLabelPx);
    f.setWeight(_selected ? QFont::Bold : QFont::Normal);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRectF(0, 32, width(), 16), Qt::AlignCenter, _label);
    if (_badge.isEmpty()) return;
    QFont bf = font();
    bf.setPixelSize(10);
    bf.setWeight(QFont::DemiBold);
    // At least as wide as tall: a 6 px digit gives 14, raised to 16 and drawn as a circle, while a
    // 20 px text gives a 28 px pill.
    const qreal w = std::max<qreal>(kBadgeHeight, QFontMetricsF(bf).horizontalAdvance(_badge) + 8);
    // Starts 6 px inside the icon's right edge, but shifts left when it would run past the button.
    const QRectF b(std::min(iconAt.x() + kIcon - 6, width() - w), 1, w, kBadgeHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(colors::error);
    p.drawRoundedRect(b, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
    p.setPen(Qt::white);
    p.setFont(bf);
    p.drawText(b, Qt::AlignCenter, _badge);
}

DesktopRail::DesktopRail(std::function<void(int)> onSelect, QWidget *parent) : QWidget(parent) {
    setObjectName("DesktopRail");
    setFixedWidth(kWidth);
    // A QWidget subclass without its own painting shows a style sheet background only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#DesktopRail { background: %1; }").arg(colors::pageBackground.name()));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(8, 14, 8, 12);
    col->setSpacing(6);
    _avatar = new Avatar(this);
    _avatar->setObjectName("RailAvatar");
    col->addWidget(_avatar, 0, Qt::AlignHCenter);
    col->addSpacing(10);
    // The position in this list must equal the tab number, as set reaches buttons 0 and 2 by
    // index.
    _buttons = {
        new RailButton(0, IconKind::chatOutline, IconKind::chatFilled, tl(QStringLiteral("消息")),
                       this),
        new RailButton(1, IconKind::peopleOutline, IconKind::peopleFilled,
                       tl(QStringLiteral("通讯录")), this),
        new RailButton(2, IconKind::appsOutline, IconKind::appsFilled, tl(QStringLiteral("更多")),
                       this),
        new RailButton(3, IconKind::personOutline, IconKind::personFilled, tl(QStringLiteral("我")),
                       this),
    };
    for (std::size_t i = 0; i < _buttons.size(); ++i) {
        if (i == 3) col->addStretch(1);
        col->addWidget(_buttons[i], 0, Qt::AlignHCenter);
        const int tab = _buttons[i]->tab();
        connect(_buttons[i], &QAbstractButton::clicked, this, [onSelect, tab] {
            if (onSelect) onSelect(tab);
        });
    }
}

void DesktopRail::set(int tab, std::int64_t unread, bool withPortals) {
    const auto &im = ImService::I();
    const QString name = im.nickname.isEmpty() ? QStringLiteral("S") : im.nickname;
    // A new tab or unread count alone leaves the avatar untouched.
    if (_avatar->name() != name || _avatar->id() != im.userID.value_or(QString()) ||
        _avatar->faceURL() != im.faceURL)
        _avatar->set(name, im.userID.value_or(QString()), kAvatar, im.faceURL);
    kit::setPlainToolTip(_avatar, im.nickname);
    _buttons[2]->setVisible(withPortals);
    for (RailButton *b : _buttons)
        b->setSelected(b->tab() == tab);
    // 120 unread show as "99+"; 0 gives an empty text, which paintEvent takes as no badge.
    _buttons[0]->setBadge(unread > 0 ? badgeText(unread) : QString());
}

std::vector<RailButton *> DesktopRail::buttons() const {
    std::vector<RailButton *> out;
    // isHidden rather than isVisible: buttons still count while the rail itself is off screen, and
    // one hidden by set is left out.
    for (RailButton *b : _buttons)
        if (!b->isHidden()) out.push_back(b);
    return out;
}

// Null for an unknown tab and for one whose button is hidden, so callers must check.
RailButton *DesktopRail::button(int tab) const {
    for (RailButton *b : _buttons)
        if (b->tab() == tab && !b->isHidden()) return b;
    return nullptr;
}

} // namespace sarn
