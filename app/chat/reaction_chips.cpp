/*
 * Builds a wrapping row of reaction chips, each a widget that measures, paints and handles the
 * mouse for itself. A pop has no stored progress: each paint works out the scale from the clock
 * and the start time, and a frame timer merely asks for repaints until the scale reaches 1.0. A
 * tap, a long press and a context menu request all end in the same callback.
 */
#include "app/chat/reaction_chips.h"

#include "app/ui/flow_layout.h"
#include "app/ui/theme.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace sarn {

namespace {

constexpr int kSpacing = 4;
constexpr int kPadX = 8;
constexpr int kHeight = 24;
constexpr int kEmojiPx = 14;
constexpr int kCountPx = 11;
constexpr int kCountGap = 3;
constexpr std::int64_t kLongPressMs = 500;
const QColor kMineFill{0xFFE2F2EBu};
const QColor kOtherOutline{0xFFDCE3E0u};
const QColor kCountGrey{0xFF62716Bu};

QFont pixelFont(const QFont &base, int px) {
    QFont f = base;
    f.setPixelSize(px);
    return f;
}

// The wrapping row of chips. It asks for the width of all chips on one line; the bubble column
// gives it at most its own width, and the height follows the lines the chips then take.
class ChipRow : public QWidget {
public:
    explicit ChipRow(QWidget *parent) : QWidget(parent) {
        _flow = new FlowLayout(this, kSpacing, kSpacing);
        _flow->setContentsMargins(0, 0, 0, 0);
    }
    void add(QWidget *chip) { _flow->addWidget(chip); }
    // Gaps count only between chips: widths of 40, 30 and 50 give 40 + 4 + 30 + 4 + 50 = 128.
    QSize sizeHint() const override {
        int width = 0;
        for (int i = 0; i < _flow->count(); ++i)
            width += (i ? kSpacing : 0) + _flow->itemAt(i)->sizeHint().width();
        return {width, _flow->heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return _flow->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _flow->heightForWidth(width); }

private:
    FlowLayout *_flow;
};

} // namespace

ReactionChipView::ReactionChipView(ReactionChip chip, std::optional<std::int64_t> popStartedAt,
                                   std::function<void()> onOpen, QWidget *parent)
    : QWidget(parent), _chip(std::move(chip)), _popStartedAt(popStartedAt),
      _onOpen(std::move(onOpen)) {
    setObjectName(QStringLiteral("reactionChip"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(_chip.emoji +
                      (_chip.userIDs.size() >= 2 ? QStringLiteral(" ") + countText() : QString()));
    // A chip built after its pop has run out gets no timer.
    if (_popStartedAt && scale() != 1.0) {
        _frames = kit::Clock::I().periodic(kFrameMs, [this] {
            update();
            // The exact comparison works because popScale returns the literal 1.0 from kPopMs on.
            // The repaint is requested before the timer is dropped, so the last frame is drawn at
            // full rest size.
            if (scale() == 1.0) _frames.reset();
        });
    }
}

// The curve starts at 0, passes 1 and comes back to it, so the scale dips below 1.0 before
// settling. At 210 ms the curve is at about 1.088, which gives 1.5 - 0.5 * 1.088, or about 0.956.
qreal ReactionChipView::popScale(std::int64_t elapsedMs) {
    if (elapsedMs <= 0) return kPopFrom;
    if (elapsedMs >= kPopMs) return 1.0;
    const QEasingCurve curve(QEasingCurve::OutBack);
    const qreal t = qreal(elapsedMs) / qreal(kPopMs);
    return kPopFrom + (1.0 - kPopFrom) * curve.valueForProgress(t);
}

qreal ReactionChipView::scale() const {
    if (!_popStartedAt) return 1.0;
    // The start must come from this same monotonic clock. One that lies ahead of now holds the
    // chip at 1.5.
    return popScale(kit::Clock::I().monotonic() - *_popStartedAt);
}

QString ReactionChipView::countText() const { return QString::number(_chip.userIDs.size()); }

// Has to add up the same parts that paintEvent lays out, or the count is cut off. An emoji 18 wide
// alone gives 16 + 18 = 34; a count 7 wide adds 3 + 7, making 44.
QSize ReactionChipView::sizeHint() const {
    const QFontMetrics emoji(pixelFont(font(), kEmojiPx));
    int w = kPadX * 2 + emoji.horizontalAdvance(_chip.emoji);
    if (_chip.userIDs.size() >= 2)
        w += kCountGap + QFontMetrics(pixelFont(font(), kCountPx)).horizontalAdvance(countText());
    return {w, kHeight};
}

void ReactionChipView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = scale();
    const QPointF centre = QRectF(rect()).center();
    // Moving the centre to the origin and back makes the scaling grow from the chip's middle
    // instead of its top left corner.
    p.translate(centre);
    p.scale(s, s);
    p.translate(-centre);
    // Half a pixel on each side keeps the 1 px outline inside the widget. The pill is then 23
    // high, and a radius of 11.5 rounds its ends fully.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(_chip.mine ? colors::brand : kOtherOutline, 1));
    p.setBrush(_chip.mine ? kMineFill : QColor(Qt::white));
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const QFont emojiFont = pixelFont(font(), kEmojiPx);
    const int emojiWidth = QFontMetrics(emojiFont).horizontalAdvance(_chip.emoji);
    p.setFont(emojiFont);
    p.setPen(colors::text);
    QRect text = rect().adjusted(kPadX, 0, -kPadX, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, _chip.emoji);
    if (_chip.userIDs.size() >= 2) {
        p.setFont(pixelFont(font(), kCountPx));
        p.setPen(kCountGrey);
        text.setLeft(text.left() + emojiWidth + kCountGap);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, countText());
    }
}

void ReactionChipView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        // The base class ignores the press, so other buttons reach the parent.
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    _pressed = true;
    _longPress = kit::Clock::I().oneShot(kLongPressMs, [this] {
        // Clearing the flag before opening keeps the release that follows a long press from
        // opening a second time.
        _pressed = false;
        if (_onOpen) _onOpen();
    });
}

void ReactionChipView::mouseReleaseEvent(QMouseEvent *event) {
    // A release before 500 ms drops the pending long press, so a short tap opens once, through the
    // check below.
    _longPress.reset();
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->pos());
    _pressed = false;
    event->accept();
    if (tap && _onOpen) _onOpen();
}

void ReactionChipView::contextMenuEvent(QContextMenuEvent *event) {
    // The chip's own list, not the message's menu.
    event->accept();
    if (_onOpen) _onOpen();
}

QWidget *makeReactionChips(const std::vector<ReactionChip> &chips,
                           const std::optional<QString> &popEmoji, std::int64_t popStartedAt,
                           std::function<void(const ReactionChip &)> onOpen, QWidget *parent) {
    // No chips means no widget at all, so callers must expect nullptr.
    if (chips.empty()) return nullptr;
    auto *row = new ChipRow(parent);
    row->setObjectName(QStringLiteral("reactionChips"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    row->setSizePolicy(policy);
    for (const ReactionChip &chip : chips) {
        std::optional<std::int64_t> pop;
        if (popEmoji && *popEmoji == chip.emoji) pop = popStartedAt;
        // Each chip's callback holds its own copy of the data and does not depend on `chips`
        // staying alive. `onOpen` must hold a function: wrapped like this, an empty one would pass
        // the chip's own check and throw when called.
        row->add(new ReactionChipView(
            chip, pop, [onOpen, chip] { onOpen(chip); }, row));
    }
    return row;
}

} // namespace sarn
