#pragma once

#include "app/chat/reaction_index.h"
#include "kit/clock.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sarn {

// One reaction chip under a bubble (object name "reactionChip"): the emoji and, from two users
// on, the count in small grey text. The signed-in user's chips are tinted green. A chip that
// pops is drawn scaled from 1.5 down to 1.0 about its centre, easing out with a slight
// overshoot; the pop is timed from a start on the clock's monotonic reading, so a chip built
// again in the middle of a pop carries on where the previous one was.
class ReactionChipView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kPopMs = 420;
    static constexpr qreal kPopFrom = 1.5;
    static constexpr std::int64_t kFrameMs = 16;

    ReactionChipView(ReactionChip chip, std::optional<std::int64_t> popStartedAt,
                     std::function<void()> onOpen, QWidget *parent = nullptr);

    // The scale `elapsedMs` into a pop: 1.5 at 0, 1.0 from kPopMs on.
    static qreal popScale(std::int64_t elapsedMs);
    // The scale the chip draws at now.
    qreal scale() const;
    const ReactionChip &chip() const { return _chip; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QString countText() const;

    ReactionChip _chip;
    std::optional<std::int64_t> _popStartedAt;
    std::function<void()> _onOpen;
    kit::TimerPtr _frames;
    kit::TimerPtr _longPress;
    bool _pressed = false;
};

// The chips of one target in a wrapping row, 4 px apart (object name "reactionChips"). The chip
// whose emoji is `popEmoji` pops from `popStartedAt`. A tap or a long press on a chip calls
// `onOpen` with it.
QWidget *makeReactionChips(const std::vector<ReactionChip> &chips,
                           const std::optional<QString> &popEmoji, std::int64_t popStartedAt,
                           std::function<void(const ReactionChip &)> onOpen, QWidget *parent);

} // namespace sarn
