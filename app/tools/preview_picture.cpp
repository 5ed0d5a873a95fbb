/*
 * Shows one picture file in a widget, or the file's name when decoding yields no image. The
 * constructor starts load(), which fills _image or reveals the label once the read ends. The wheel
 * and drag handlers only change _zoom and _pan; clampPan() keeps the pan in bounds, and
 * paintEvent() draws into the rectangle that fittedRect() derives from both. Until an image is
 * there, painting and the wheel do nothing.
 */
#include "app/tools/preview_picture.h"

#include "kit/ui/guard.h"
#include "kit/ui/plain_label.h"
#include "platform/local_files.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace sarn {

namespace {

const QColor kLightGrey{0xFFB8BEBCu};
// One wheel notch (120 units) zooms by this factor.
constexpr qreal kZoomStep = 1.25;

} // namespace

PreviewPicture::PreviewPicture(QString path, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PreviewPicture"));
    _name = new kit::PlainLabel(fileNameOf(path), this);
    _name->setObjectName(QStringLiteral("PreviewFileName"));
    _name->setAlignment(Qt::AlignCenter);
    _name->setWordWrap(true);
    _name->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(kLightGrey.name()));
    _name->hide();
    // Comes last because load() uses the label, and because the path, already read for the name,
    // is moved away here.
    kit::launch(load(QPointer<PreviewPicture>(this), std::move(path)), "preview picture");
}

QString PreviewPicture::fileNameOf(const QString &path) {
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

kit::Task<> PreviewPicture::load(QPointer<PreviewPicture> self, QString path) {
    auto reading = platform::readImage(path);
    QImage image = co_await std::move(reading);
    // The widget may be destroyed during the wait, so self is checked before a member is touched.
    KIT_GUARD(self);
    if (image.isNull()) {
        self->_shows = Shows::name;
        self->_name->show();
    } else {
        self->_image = std::move(image);
        self->_shows = Shows::picture;
    }
    self->update();
    Q_EMIT self->showsChanged();
}

// A 1000x500 image in a 400x400 widget fits as 400x200; zoom 2 makes it 800x400, and without a pan
// the rectangle starts at (-200, 0).
QRectF PreviewPicture::fittedRect() const {
    if (_image.isNull()) return {};
    QSizeF fitted = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    // A small picture is not blown up past its own size at zoom 1.
    if (fitted.width() > _image.width()) fitted = QSizeF(_image.size());
    fitted *= _zoom;
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + _pan;
    return {centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(),
            fitted.height()};
}

void PreviewPicture::paintEvent(QPaintEvent *) {
    if (_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fittedRect(), _image);
}

void PreviewPicture::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _name->setGeometry(rect().adjusted(24, 0, -24, 0));
    clampPan();
}

void PreviewPicture::wheelEvent(QWheelEvent *event) {
    if (_image.isNull()) return;
    const qreal notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return;
    // Steps multiply, so half a notch (60 units) zooms by the square root of 1.25, about 1.118.
    setZoom(_zoom * std::pow(kZoomStep, notches));
    event->accept();
}

void PreviewPicture::mousePressEvent(QMouseEvent *event) {
    // A zoomed picture takes the drag to pan; at zoom 1 the drag reaches the pager as a swipe.
    if (_zoom > 1.0) {
        _dragFrom = event->position();
        event->accept();
        return;
    }
    event->ignore();
}

void PreviewPicture::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || _zoom <= 1.0) {
        event->ignore();
        return;
    }
    _pan += event->position() - _dragFrom;
    // The anchor follows the pointer even when the pan is clamped, so reversing the drag at an
    // edge moves the picture at once.
    _dragFrom = event->position();
    clampPan();
    update();
}

void PreviewPicture::setZoom(qreal zoom) {
    _zoom = std::clamp(zoom, 1.0, kMaxZoom);
    clampPan();
    update();
}

void PreviewPicture::clampPan() {
    if (_image.isNull() || _zoom <= 1.0) {
        _pan = {};
        return;
    }
    // The pan may reach half the overhang on each side: 800x400 in a 400x400 widget allows 200
    // either way across and none vertically.
    const QRectF r = fittedRect();
    const qreal maxX = std::max(0.0, (r.width() - width()) / 2);
    const qreal maxY = std::max(0.0, (r.height() - height()) / 2);
    _pan.setX(std::clamp(_pan.x(), -maxX, maxX));
    _pan.setY(std::clamp(_pan.y(), -maxY, maxY));
}

} // namespace sarn
