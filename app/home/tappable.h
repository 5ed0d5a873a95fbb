#pragma once

#include <QFrame>

namespace sarn {

// A frame that is one tap target: a left-button release inside it emits `tapped`.
class Tappable : public QFrame {
    Q_OBJECT
public:
    explicit Tappable(QWidget *parent = nullptr);

Q_SIGNALS:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace sarn
