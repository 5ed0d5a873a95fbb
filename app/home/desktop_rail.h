#pragma once

#include "app/ui/icons.h"
#include "kit/clock.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace sarn {

class Avatar;

// One item of the shell's navigation rail: its icon above its label, the filled icon, a tint
// and a bold label while selected, and an optional red count badge at its top right.
class RailButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 52;
    static constexpr int kIcon = 24;
    // The label shows as a tooltip once the pointer has rested this long.
    static constexpr std::int64_t kTooltipMs = 600;

    RailButton(int tab, IconKind outline, IconKind filled, const QString &label,
               QWidget *parent = nullptr);

    int tab() const { return _tab; }
    QString label() const { return _label; }
    bool selected() const { return _selected; }
    void setSelected(bool on);
    // The badge text; empty without a badge.
    QString badge() const { return _badge; }
    void setBadge(const QString &text);

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    kit::TimerPtr _tip;
    int _tab;
    IconKind _outline, _filled;
    QString _label;
    QString _badge;
    bool _selected = false;
};

// The shell's left column: the own avatar, then conversations, contacts and portals (only when
// there are portals), free space, and me at the bottom.
class DesktopRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 68;
    static constexpr int kAvatar = 38;

    explicit DesktopRail(std::function<void(int)> onSelect, QWidget *parent = nullptr);

    // Brings the rail up to the selected tab, the unread total and whether there are portals.
    void set(int tab, std::int64_t unread, bool withPortals);

    Avatar *avatar() const { return _avatar; }
    // The buttons shown, top to bottom.
    std::vector<RailButton *> buttons() const;
    RailButton *button(int tab) const;

private:
    Avatar *_avatar;
    std::vector<RailButton *> _buttons;
};

} // namespace sarn
