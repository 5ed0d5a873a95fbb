/*
 * Provides the painted pieces that message bubbles are assembled from: a rounded frame that can be
 * tapped, a coloured label, a placeholder and a cover picture. A frame with a tap action keeps
 * left-button events for itself and runs the action through `tap`; other mouse events are ignored
 * and so travel on to the parent widget. Rounded clipping of children uses a widget mask that
 * depends on the current size.
 */
#include "app/chat/rows/bubble_parts.h"

#include "app/ui/theme.h"
#include "kit/ui/plain_label.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace sarn {

BubbleFrame::BubbleFrame(QColor fill, QWidget *parent, qreal radius, QColor border)
    : QWidget(parent), _fill(fill), _border(border), _radius(radius) {
    setObjectName(QStringLiteral("bubble"));
    setContextMenuPolicy(Qt::NoContextMenu);
}

// An empty function takes the tap away again and brings back the arrow cursor.
void BubbleFrame::setOnTap(std::function<void()> onTap) {
    _onTap = std::move(onTap);
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void BubbleFrame::tap() {
    // The action may rebuild the row, and this frame with it.
    auto run = _onTap;
    if (run) run();
}

void BubbleFrame::setClipToShape(bool clip) {
    _clip = clip;
    // Applied at once, since no resize may follow to do it.
    updateMask();
}

void BubbleFrame::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    updateMask();
}

void BubbleFrame::updateMask() {
    if (!_clip) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), _radius, _radius);
    // A mask works in whole pixels, so the polygon is rounded and the cut edge is not antialiased.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void BubbleFrame::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect());
    if (_border.isValid()) {
        // A 1 px pen is centred on its path. Moving a 100 px wide box in to 0.5 and 99.5 keeps the
        // whole border within 0 to 100.
        box.adjust(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(_border, 1));
    } else {
        p.setPen(Qt::NoPen);
    }
    p.setBrush(_fill);
    p.drawRoundedRect(box, _radius, _radius);
}

void BubbleFrame::mousePressEvent(QMouseEvent *event) {
    if (_onTap && event->button() == Qt::LeftButton)
        event->accept();
    else
        event->ignore();
}

void BubbleFrame::mouseReleaseEvent(QMouseEvent *event) {
    if (!_onTap || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Letting go outside the frame cancels the tap.
    if (rect().contains(event->position().toPoint())) tap();
}

void BubbleFrame::mouseDoubleClickEvent(QMouseEvent *event) {
    // The second press of a double click: a second tap, which the tap gate tells apart.
    if (!_onTap || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    tap();
}

QLabel *rowLabel(const QString &text, qreal px, const QColor &color, QWidget *parent) {
    auto *label = new kit::PlainLabel(text, parent);
    QFont f = label->font();
    // Font pixel sizes are whole numbers, so 12.5 becomes 13 and 14.5 becomes 15.
    f.setPixelSize(qRound(px));
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    label->setPalette(pal);
    label->setContextMenuPolicy(Qt::NoContextMenu);
    return label;
}

Placeholder::Placeholder(const QString &text, QWidget *parent) : QWidget(parent), _text(text) {
    setObjectName(QStringLiteral("placeholder"));
}

void Placeholder::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(rowcolor::grey);
    p.drawText(rect(), Qt::AlignCenter, _text);
}

CoverImage::CoverImage(QWidget *parent, qreal radius) : QWidget(parent), _radius(radius) {}

void CoverImage::setImage(QImage image) {
    _image = std::move(image);
    update();
}

void CoverImage::paintEvent(QPaintEvent *) {
    if (_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), _radius, _radius);
    p.setClipPath(clip);
    // The picture covers the box and its excess is cut. A 400 by 200 image in a 100 by 100 box
    // scales to 200 by 100 and starts at x = -50, losing 50 px on each side.
    const QSizeF scaled =
        QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    p.drawImage(target, _image);
}

} // namespace sarn
