#include "app/ui/spinner.h"

#include <QPainter>

#include <algorithm>

namespace sarn {

namespace {
constexpr std::int64_t kStepMs = 33;
// Degrees per step: one turn in a little over a second.
constexpr int kStepDegrees = 10;
} // namespace

Spinner::Spinner(int size, QColor color, QWidget *parent) : QWidget(parent), _color(color) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
}

void Spinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max<qreal>(2.0, width() / 10.0);
    p.setPen(QPen(_color, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock.
    p.drawArc(box, -_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _turn = kit::Clock::I().periodic(kStepMs, [this] {
        _angle = (_angle + kStepDegrees) % 360;
        update();
    });
}

void Spinner::hideEvent(QHideEvent *event) {
    _turn.reset();
    QWidget::hideEvent(event);
}

} // namespace sarn
