/*
 * Keeps the latest frame a renderer delivers and paints it scaled and centred on black. Each frame
 * is stored with its rotation and only schedules a repaint; rotating, mirroring and fitting happen
 * in paintEvent.
 */
#include "platform/webrtc/video_view.h"

#include <QPainter>
#include <QPointer>

namespace webrtc {

VideoView::VideoView(QWidget *parent) : QWidget(parent) {}

// Clears the callback, since the renderer is shared and may outlive the view.
VideoView::~VideoView() { setRenderer(nullptr); }

void VideoView::setRenderer(RendererPtr renderer) {
    if (_renderer) _renderer->onFrame = nullptr;
    _renderer = std::move(renderer);
    if (!_renderer) return;
    QPointer<VideoView> self(this);
    _renderer->onFrame = [self](const VideoFrame &f) {
        if (!self) return;
        self->_frame = f.image;
        self->_rotation = f.rotation;
        self->update();
    };
}

void VideoView::setFit(Fit fit) {
    _fit = fit;
    update();
}

void VideoView::setMirror(bool mirror) {
    _mirror = mirror;
    update();
}

void VideoView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (_frame.isNull()) return;
    QImage img = _frame;
    // Rotation comes first: a quarter turn swaps width and height, which the fit below depends on,
    // and the mirror must flip the picture as seen.
    if (_rotation != 0) img = img.transformed(QTransform().rotate(_rotation));
    if (_mirror) img = img.mirrored(true, false);
    const auto mode = _fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
    const QSize target = img.size().scaled(size(), mode);
    // A 1600x900 image in a 400x400 view becomes 400x225 at y 87 with contain, or 711x400 at x
    // -155 with cover, where the painter clips the overhang.
    const QRect dst(QPoint((width() - target.width()) / 2, (height() - target.height()) / 2),
                    target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(dst, img);
}

} // namespace webrtc
