#pragma once

#include "kit/clock.h"

#include <QColor>
#include <QWidget>

namespace sarn {

// A circular progress indicator: an arc that turns while the widget is shown, driven by
// kit::Clock.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size, QColor color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor _color;
    int _angle = 0;
    kit::TimerPtr _turn;
};

} // namespace sarn
