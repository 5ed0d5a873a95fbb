/*
 * Shows one row with a mark and a wrapped text, and turns the mark while busy. The constructor
 * builds the row and hands its arguments to set(), which copies the busy flag to the banner and
 * the mark, resizes the mark and calls updateSpin(). Show and hide events call updateSpin() too,
 * so that one method decides whether the timer in _spin exists.
 */
#include "app/ui/status_banner.h"

#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace sarn {

namespace {

// One turn a second, in steps of a frame.
constexpr std::int64_t kSpinStepMs = 16;

class Mark : public QWidget {
public:
    explicit Mark(QWidget *parent) : QWidget(parent) {}
    bool busy = false;
    int angle = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!busy) {
            p.drawPixmap(0, (height() - StatusBanner::kIcon) / 2,
                         iconPixmap(IconKind::cloudOff, StatusBanner::kIcon, colors::warningIcon,
                                    devicePixelRatioF()));
            return;
        }
        const qreal s = StatusBanner::kSpinner;
        // Half of the 2 pixel pen falls outside the path, so a 12 by 12 box inset by 1 keeps the
        // stroke inside the 14 pixel square.
        const QRectF r((width() - s) / 2 + 1, (height() - s) / 2 + 1, s - 2, s - 2);
        p.setPen(QPen(colors::warningIcon, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, -angle * 16, 270 * 16);
    }
};

} // namespace

StatusBanner::StatusBanner(QString text, bool busy, QWidget *parent) : QFrame(parent), _busy(busy) {
    setObjectName(QStringLiteral("statusBanner"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        QStringLiteral("QFrame#statusBanner { background: %1; }").arg(colors::warningStrip.name()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(kGap);
    _mark = new Mark(this);
    _mark->setObjectName(QStringLiteral("statusBannerMark"));
    row->addWidget(_mark, 0, Qt::AlignVCenter);
    _text = new kit::PlainLabel(this);
    _text->setObjectName(QStringLiteral("statusBannerText"));
    _text->setWordWrap(true);
    _text->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent;")
                             .arg(colors::warningText.name()));
    row->addWidget(_text, 1);
    set(std::move(text), busy);
}

void StatusBanner::set(QString text, bool busy) {
    _busy = busy;
    _text->setText(text);
    auto *m = static_cast<Mark *>(_mark);
    m->busy = busy;
    const int side = busy ? kSpinner : kIcon;
    _mark->setFixedSize(side, side);
    _mark->update();
    updateSpin();
}

QString StatusBanner::text() const { return _text->text(); }

void StatusBanner::updateSpin() {
    // During construction the banner is not visible yet, so a busy one gets its timer from
    // showEvent().
    if (!_busy || !isVisible()) {
        _spin.reset();
        return;
    }
    if (_spin) return;
    auto *m = static_cast<Mark *>(_mark);
    // The callback holds a bare pointer to the mark. Members are destroyed before the QWidget base
    // deletes its children, so _spin goes before the mark does.
    _spin = kit::Clock::I().periodic(kSpinStepMs, [m] {
        // Integer division cuts 5760 / 1000 to 5 degrees, so a turn takes 72 steps of 16 ms, about
        // 1.15 seconds.
        m->angle = (m->angle + int(360 * kSpinStepMs / 1000)) % 360;
        m->update();
    });
}

void StatusBanner::showEvent(QShowEvent *event) {
    QFrame::showEvent(event);
    updateSpin();
}

void StatusBanner::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    updateSpin();
}

} // namespace sarn
