/*
 * Fades an icon button in and out as a shared id notifier changes. Each change gives a target
 * opacity of 1 when the notified id equals the button's own, else 0, and a periodic timer then
 * moves the drawn opacity toward it. Painting reads the opacity, while mouse transparency follows
 * the target, so clicks are taken as soon as a fade in begins and dropped as soon as a fade out
 * begins. Mouse and keyboard activation end in the same click path.
 */
#include "app/chat/rows/hover_react_button.h"

#include "app/ui/icons.h"
#include "app/chat/rows/row_rules.h"
#include "app/l10n/l10n.h"
#include "kit/change_notifier.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace sarn {

namespace {
constexpr int kIcon = 20;
constexpr std::int64_t kFrameMs = 16;
} // namespace

HoverReactButton::HoverReactButton(kit::ValueNotifier<std::optional<QString>> &hoverId,
                                   QString clientMsgID, std::function<void()> onTap,
                                   QWidget *parent)
    : QWidget(parent), _hoverId(hoverId), _id(std::move(clientMsgID)), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("hoverReact"));
    setToolTip(tl(QStringLiteral("表情回复")));
    setAccessibleName(tl(QStringLiteral("表情回复")));
    setFixedSize(rowsize::kReactionSlot, rowsize::kReactionSlot);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A row bound while the pointer is already over it shows the button at once.
    _target = _opacity = (_hoverId.value() == _id) ? 1.0 : 0.0;
    setAttribute(Qt::WA_TransparentForMouseEvents, _target == 0);
    _hoverId.addListener([this] { follow(); }, this);
}

void HoverReactButton::click() {
    // Running a local copy keeps the callable alive even if the action destroys this button and
    // its member.
    auto run = _onTap;
    if (run) run();
}

void HoverReactButton::follow() {
    const qreal target = (_hoverId.value() == _id) ? 1.0 : 0.0;
    // Hover changes between other rows arrive here too; they leave this target as it is and must
    // not restart a fade.
    if (target == _target) return;
    _target = target;
    setAttribute(Qt::WA_TransparentForMouseEvents, _target == 0);
    // A fade turned around at 0.4 goes on from 0.4, without a jump.
    _from = _opacity;
    _startedAt = kit::Clock::I().monotonic();
    // A timer already running is kept: its next step() picks up the new start, time and target.
    if (!_fade) _fade = kit::Clock::I().periodic(kFrameMs, [this] { step(); });
}

void HoverReactButton::step() {
    // Linear over the whole fade; a fade turned around midway takes the same speed back.
    const qreal t = qreal(kit::Clock::I().monotonic() - _startedAt) / rowsize::kHoverFadeMs;
    const qreal dir = _target > _from ? 1.0 : -1.0;
    // Fading out from 0.5, a quarter of the fade time gives 0.5 - 0.25 = 0.25, and zero is reached
    // after half of it.
    _opacity = std::clamp(_from + dir * t, 0.0, 1.0);
    if ((dir > 0 && _opacity >= _target) || (dir < 0 && _opacity <= _target)) {
        _opacity = _target;
        // Dropping the timer lets follow() start a new one at the next change of target.
        _fade.reset();
    }
    update();
}

void HoverReactButton::paintEvent(QPaintEvent *) {
    if (_opacity <= 0) return;
    QPainter p(this);
    p.setOpacity(_opacity);
    const QPixmap icon =
        iconPixmap(IconKind::addReaction, kIcon, QColor(0xFF62716Bu), devicePixelRatioF());
    p.drawPixmap((width() - kIcon) / 2, (height() - kIcon) / 2, icon);
}

void HoverReactButton::mouseReleaseEvent(QMouseEvent *event) {
    // A press that is dragged off the button and released outside does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

void HoverReactButton::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace sarn
