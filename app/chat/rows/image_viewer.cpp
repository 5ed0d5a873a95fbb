/*
 * Shows one picture on a black page with zoom, pan, saving and tap to close. Loading runs as a
 * coroutine from the constructor: a usable local file ends it at once, otherwise the thumbnail is
 * fetched as a preview and then the full picture. State changes switch the spinner and failure
 * label and trigger a repaint, and painting picks the full picture or the preview by that state.
 * Mouse and wheel handlers only change the zoom and pan that painting applies, except that a press
 * and release without a drag pops the page.
 */
#include "app/chat/rows/image_viewer.h"

#include "app/chat/rows/local_media.h"
#include "app/ui/icons.h"
#include "app/l10n/l10n.h"
#include "app/media/local_path.h"
#include "app/media/media_saver.h"
#include "app/ui/spinner.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/network_image.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace sarn {

namespace {

constexpr int kButton = 40;
constexpr int kEdge = 12;
constexpr qreal kDragSlop = 6;

// Gives a null image for every handled failure: an empty or unfetchable address, no fetcher, a
// thrown std::exception, or bytes that do not decode. Callers therefore test isNull() and need no
// error handling of their own.
kit::Task<QImage> fetchPicture(QString url) {
    const QUrl u(url);
    if (url.isEmpty() || !kit::isFetchableUrl(u)) co_return QImage();
    kit::FetchFn fetch = kit::defaultFetcher();
    if (!fetch) co_return QImage();
    try {
        auto get = fetch(u);
        QByteArray bytes = co_await std::move(get);
        co_return QImage::fromData(bytes);
    } catch (const std::exception &) {
        co_return QImage();
    }
}

} // namespace

ImageViewer::ImageViewer(QString url, chatcore::Message message, QString thumbUrl,
                         QString sourcePath, QWidget *parent)
    : QWidget(parent), _url(std::move(url)), _thumbUrl(std::move(thumbUrl)),
      _message(std::move(message)) {
    setObjectName(QStringLiteral("imageViewer"));
    // A path that names a network share or a device is never touched, whoever passed it.
    if (!sourcePath.isEmpty() && !isNetworkOrDevicePath(sourcePath)) _sourcePath = sourcePath;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    _save = new QToolButton(this);
    _save->setObjectName(QStringLiteral("savePicture"));
    _save->setToolTip(tl(QStringLiteral("保存到相册")));
    _save->setAccessibleName(tl(QStringLiteral("保存到相册")));
    _save->setAutoRaise(true);
    _save->setFixedSize(kButton, kButton);
    _save->setIcon(QIcon(iconPixmap(IconKind::download, 24, Qt::white,
                                    qGuiApp ? qGuiApp->devicePixelRatio() : 1.0)));
    _save->setIconSize(QSize(24, 24));
    connect(_save, &QToolButton::clicked, this, [this] { kit::launch(save(), "picture save"); });

    _spinner = new Spinner(20, Qt::white, this);
    _failed = new kit::PlainLabel(tl(QStringLiteral("图片加载失败")), this);
    _failed->setObjectName(QStringLiteral("viewerFailed"));
    QPalette fp = _failed->palette();
    fp.setColor(QPalette::WindowText, Qt::white);
    _failed->setPalette(fp);
    _failed->hide();
    // save() looks up a host through SnackBarHost::of() to report its result, so the viewer brings
    // its own.
    new kit::SnackBarHost(this);
    place();
    // Started last, because setState() and place() use the button, spinner and label, which must
    // exist before a load can finish.
    kit::launch(load(QPointer<ImageViewer>(this)), "picture viewer load");
}

// Static with a guarded pointer, since the page can be closed during any of the awaits; `self` is
// checked again after each one before it is used.
kit::Task<> ImageViewer::load(QPointer<ImageViewer> self) {
    QString source = self->_sourcePath;
    if (!source.isEmpty()) {
        // The default QSize is -1 by -1, so this read has a cache key of its own and does not pick
        // up a picture decoded at a bubble's size.
        auto read = LocalMedia::I().image(source, QSize());
        QImage local = co_await std::move(read);
        KIT_GUARD(self);
        if (!local.isNull()) {
            self->_preview = local;
            self->_picture = std::move(local);
            self->setState(State::loaded);
            co_return;
        }
    }
    const QString thumb = self->_thumbUrl;
    // The full picture is requested only after this attempt ends. A thumbnail that fails just
    // leaves the preview null and the load goes on.
    if (!thumb.isEmpty()) {
        auto get = fetchPicture(thumb);
        QImage preview = co_await std::move(get);
        KIT_GUARD(self);
        if (self->_state == State::loading) {
            self->_preview = std::move(preview);
            self->update();
        }
    }
    const QString url = self->_url;
    auto get = fetchPicture(url);
    QImage full = co_await std::move(get);
    KIT_GUARD(self);
    if (full.isNull()) {
        // The preview is kept: paintEvent() still draws it in the failed state, beneath the label.
        self->setState(State::failed);
        co_return;
    }
    self->_picture = std::move(full);
    self->setState(State::loaded);
}

kit::Task<> ImageViewer::save() {
    QPointer<ImageViewer> self(this);
    auto saving = MediaSaver::save(_message);
    // The viewer may be gone when the save ends, so everything after this await goes through
    // `self`.
    const QString text = co_await std::move(saving);
    KIT_GUARD(self);
    if (auto *snack = kit::SnackBarHost::of(self)) snack->show(text);
}

void ImageViewer::setState(State state) {
    _state = state;
    _spinner->setVisible(state == State::loading);
    _failed->setVisible(state == State::failed);
    place();
    update();
    Q_EMIT stateChanged();
}

void ImageViewer::place() {
    _save->move(width() - kButton - kEdge, kEdge);
    _save->raise();
    _spinner->move(width() - _spinner->width() - kEdge * 2,
                   height() - _spinner->height() - kEdge * 2);
    _failed->adjustSize();
    _failed->move((width() - _failed->width()) / 2, height() - _failed->height() - 48);
}

void ImageViewer::close() {
    if (auto *nav = kit::Navigator::of(this)) nav->pop();
}

void ImageViewer::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // A null preview leaves the page plain black until something arrives.
    const QImage &shown = _state == State::loaded ? _picture : _preview;
    if (shown.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 1000x500 picture in an 800x800 page fits as 800x400; at zoom 2 it is drawn as 1600x800.
    // The pan is added in page pixels and is not scaled by the zoom.
    const QSizeF fit = QSizeF(shown.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * _zoom;
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + _pan;
    p.drawImage(QRectF(centre - QPointF(fit.width() / 2, fit.height() / 2), fit), shown);
}

void ImageViewer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void ImageViewer::wheelEvent(QWheelEvent *event) {
    // An angle delta of 120 counts as one step: two steps up multiply the zoom by 1.44, and a step
    // down divides it by 1.2.
    const qreal steps = event->angleDelta().y() / 120.0;
    _zoom = std::clamp(_zoom * std::pow(1.2, steps), 1.0, kMaxZoom);
    // The exact comparison works because clamp returns the bound itself. At this zoom drags do not
    // pan, so an offset left over could not be dragged back.
    if (_zoom == 1.0) _pan = {};
    update();
    event->accept();
}

void ImageViewer::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    _pressAt = event->position();
    _panAtPress = _pan;
    _dragged = false;
}

void ImageViewer::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF moved = event->position() - _pressAt;
    // The distance is |dx| + |dy|: a move of 3 and 2 is still a tap, one of 4 and 2 is a drag.
    // Once a drag has begun, returning near the start does not undo it.
    if (!_dragged && moved.manhattanLength() < kDragSlop) return;
    // Set at any zoom, so dragging a picture that cannot pan does not close the page either.
    _dragged = true;
    if (_zoom > 1.0) {
        // Computed from the pan at the press, not added up move by move, so the picture stays
        // under the pointer.
        _pan = _panAtPress + moved;
        update();
    }
}

void ImageViewer::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    // A tap closes the page; a drag only pans.
    if (!_dragged) close();
}

} // namespace sarn
