/*
 * Draws the pictures of announcements: one widget for a picture inside a column and one black page
 * that shows it enlarged. Both hand an address to a hidden network image view, listen for its
 * state changes and paint its image themselves. In the column widget each change switches the two
 * overlays and asks the layout for a new height. On the full page, wheel and drag change a zoom
 * and a pan, which are clamped before the next paint. Resizing clamps the pan again, because its
 * limits depend on the space under the bar.
 */
#include "app/settings/announcement_image.h"

#include "app/settings/settings_parts.h"
#include "app/ui/icons.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace sarn {

namespace {

// A release this close to its press is a tap, not a drag.
constexpr qreal kTapSlop = 6.0;
// Used both for the bar's height and for the top of the picture area, so the two always meet.
constexpr int kBarHeight = 56;

} // namespace

AnnouncementImage::AnnouncementImage(const QString &url, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AnnouncementImage"));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth, and the picture would not get a
    // height that fits its column.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Loads only; this widget paints the picture with its rounded corners.
    _view = new kit::NetworkImageView(this);
    _view->hide();

    _loading = new QWidget(this);
    _loading->setObjectName(QStringLiteral("AnnouncementImageLoading"));
    auto *spin = new QVBoxLayout(_loading);
    spin->addWidget(new Spinner(22, colors::brand, _loading), 0, Qt::AlignCenter);

    _broken = new QFrame(this);
    _broken->setObjectName(QStringLiteral("AnnouncementImageBroken"));
    // The id selector keeps the tinted background off the icon label inside the frame.
    _broken->setStyleSheet(QStringLiteral("#AnnouncementImageBroken { background: %1; "
                                          "border-radius: %2px; }")
                               .arg(colors::paleGreen.name())
                               .arg(kRadius));
    auto *brokenCol = new QVBoxLayout(_broken);
    auto *mark = new kit::PlainLabel(_broken);
    mark->setPixmap(
        iconPixmap(IconKind::brokenImage, 32, colors::textSecondary, devicePixelRatioF()));
    brokenCol->addWidget(mark, 0, Qt::AlignCenter);

    // Connected before setUrl so that no state change is missed. The direct follow() after it sets
    // the overlays for the starting state even if no signal came.
    connect(_view, &kit::NetworkImageView::stateChanged, this, [this] { follow(); });
    _view->setUrl(url);
    follow();
}

// Picks the overlay for the current state, at most one at a time; a loaded picture hides both. An
// empty address counts as broken. updateGeometry makes the layout ask for the height again, which
// differs between the states, and update repaints.
void AnnouncementImage::follow() {
    const auto s = _view->state();
    _loading->setVisible(s == kit::NetworkImageView::State::loading);
    _broken->setVisible(s == kit::NetworkImageView::State::failed ||
                        s == kit::NetworkImageView::State::empty);
    updateGeometry();
    update();
}

int AnnouncementImage::heightForWidth(int width) const {
    switch (_view->state()) {
    case kit::NetworkImageView::State::loading:
        return kLoadingHeight;
    case kit::NetworkImageView::State::loaded: {
        const QImage &img = _view->image();
        if (img.isNull() || img.width() <= 0) return kFailedHeight;
        // A 1200x800 picture in a 600 wide column gets 600 * 800 / 1200 = 400. A very flat one,
        // 3000x2 at width 300, would round to 0 and is kept at 1.
        return std::max(1, int(std::lround(double(width) * img.height() / img.width())));
    }
    default:
        return kFailedHeight;
    }
}

// Widths under 200 count as 200, so a widget 120 wide that is still loading asks for 200x160.
QSize AnnouncementImage::sizeHint() const {
    const int w = std::max(width(), 200);
    return {w, heightForWidth(w)};
}

// The overlays are in no layout of this widget, so they are stretched over it here.
void AnnouncementImage::resizeEvent(QResizeEvent *) {
    _loading->setGeometry(rect());
    _broken->setGeometry(rect());
}

void AnnouncementImage::paintEvent(QPaintEvent *) {
    if (_view->state() != kit::NetworkImageView::State::loaded) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.setClipPath(clip);
    // The image is stretched over the whole widget; its proportions hold because the height came
    // from heightForWidth.
    p.drawImage(QRectF(rect()), _view->image());
}

// Qt sends the release to the pressed widget even when the pointer has left it, so moving off
// before letting go cancels the tap.
void AnnouncementImage::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

FullImagePage::FullImagePage(const QString &url, QWidget *parent) : QWidget(parent) {
    paintPage(this, QStringLiteral("FullImagePage"), Qt::black);
    _bar = new QWidget(this);
    _bar->setObjectName(QStringLiteral("FullImageBar"));
    _bar->setFixedHeight(kBarHeight);
    auto *row = new QHBoxLayout(_bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto *back = new QToolButton(_bar);
    back->setObjectName(QStringLiteral("appBarBack"));
    back->setIcon(icon(IconKind::back, Qt::white));
    back->setIconSize(QSize(22, 22));
    back->setFixedSize(40, 40);
    back->setAutoRaise(true);
    back->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto *nav = kit::Navigator::of(this)) nav->pop();
    });
    row->addWidget(back);
    row->addStretch(1);
    _view = new kit::NetworkImageView(this);
    _view->hide();
    // A repaint is enough here, since paintEvent reads the state itself. Until the picture is
    // loaded, the page shows only black and the bar.
    connect(_view, &kit::NetworkImageView::stateChanged, this, [this] { update(); });
    _view->setUrl(url);
}

// The space under the bar: in an 800x600 page it starts at y 56 and is 544 high. A page lower than
// the bar gives height 0, not a negative one.
QRectF FullImagePage::pictureArea() const {
    return QRectF(0, kBarHeight, width(), std::max(0, height() - kBarHeight));
}

void FullImagePage::resizeEvent(QResizeEvent *) {
    _bar->setGeometry(0, 0, width(), kBarHeight);
    clampPan();
}

void FullImagePage::paintEvent(QPaintEvent *) {
    if (_view->state() != kit::NetworkImageView::State::loaded) return;
    const QImage &img = _view->image();
    if (img.isNull()) return;
    const QRectF area = pictureArea();
    // The picture is fitted first and zoomed after. A 1600x800 picture in an 800x544 area fits as
    // 800x400 and becomes 1600x800 at zoom 2, centred on the area's centre plus the pan.
    QSizeF fitted = QSizeF(img.size()).scaled(area.size(), Qt::KeepAspectRatio) * _zoom;
    QRectF target(QPointF(0, 0), fitted);
    target.moveCenter(area.center() + _pan);
    QPainter p(this);
    // Keeps an enlarged picture out of the strip behind the bar.
    p.setClipRect(area);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, img);
}

// The zoom is stored before clampPan, which computes its limits from it. Zooming back to 1
// therefore also brings the pan back to 0.
void FullImagePage::setZoom(qreal z) {
    _zoom = std::clamp(z, 1.0, kMaxZoom);
    clampPan();
    update();
}

void FullImagePage::clampPan() {
    // At 1× the picture stays centred; zoomed in, it may move until its edge meets the screen's.
    const QRectF area = pictureArea();
    // At zoom 1.5 in an 800 wide area this is 800 * 0.5 / 2 = 200, so x stays within -200 and 200.
    // At zoom 1 both limits are 0.
    const qreal maxX = area.width() * (_zoom - 1) / 2;
    const qreal maxY = area.height() * (_zoom - 1) / 2;
    _pan.setX(std::clamp(_pan.x(), -maxX, maxX));
    _pan.setY(std::clamp(_pan.y(), -maxY, maxY));
}

void FullImagePage::wheelEvent(QWheelEvent *event) {
    // A usual wheel notch is 120, so two notches from zoom 1 give 1.25 * 1.25 = 1.5625. Finer
    // devices send parts of a notch and zoom by the matching fraction of a step.
    const qreal steps = event->angleDelta().y() / 120.0;
    setZoom(_zoom * std::pow(1.25, steps));
    event->accept();
}

// Remembers where the drag starts, both pointer and pan, and clears the drag mark left by the
// previous press.
void FullImagePage::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    _pressAt = event->position();
    _panAtPress = _pan;
    _dragged = false;
    event->accept();
}

void FullImagePage::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF moved = event->position() - _pressAt;
    // A move of (3, 4) is 5 pixels long and still a tap; (6, 8) is 10 and starts a drag. Once
    // started, it stays a drag even if the pointer returns to its start.
    if (!_dragged && std::hypot(moved.x(), moved.y()) < kTapSlop) return;
    _dragged = true;
    // Computed from the pan at the press and the whole distance, so movement cut off by the clamp
    // does not add up over many events.
    _pan = _panAtPress + moved;
    clampPan();
    update();
}

// Closes the page on a tap. A drag does not close it, even at zoom 1 where the picture cannot
// move, and neither does a click on the bar's empty part.
void FullImagePage::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || _dragged) return;
    if (!pictureArea().contains(event->position())) return;
    if (auto *nav = kit::Navigator::of(this)) nav->pop();
}

} // namespace sarn
