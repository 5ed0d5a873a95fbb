#pragma once

#include "kit/clock.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace kit {
template <class T> class ValueNotifier;
}

namespace sarn {

// The add-reaction button beside another's bubble. It follows the screen's hover id: it fades in
// over 120 ms while the pointer is over its row and out otherwise, and ignores the pointer while
// hidden. Only this button follows the hover id; the row does not rebuild on hover.
class HoverReactButton : public QWidget {
    Q_OBJECT
public:
    HoverReactButton(kit::ValueNotifier<std::optional<QString>> &hoverId, QString clientMsgID,
                     std::function<void()> onTap, QWidget *parent = nullptr);

    qreal opacity() const { return _opacity; }
    bool shown() const { return _target > 0; }
    // Runs the button's action as a click would.
    void click();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void follow();
    void step();

    kit::ValueNotifier<std::optional<QString>> &_hoverId;
    QString _id;
    std::function<void()> _onTap;
    qreal _opacity = 0;
    qreal _target = 0;
    qreal _from = 0;
    std::int64_t _startedAt = 0;
    kit::TimerPtr _fade;
};

} // namespace sarn
