/*
 * Builds the fixed-size bubbles for pictures and videos and fills each from the best source at
 * hand. With a local path, a cached image is shown at once; otherwise a spinner box stands in
 * while the file is read, and a null result falls back to the network address or, without one, to
 * a text placeholder. Both bubbles keep a single content widget that is swapped as the source
 * changes, and `_shows` records which source is up. The video bubble also lays a play mark and a
 * duration over the content, which must be raised again after each swap.
 */
#include "app/chat/rows/media_bubbles.h"

#include "app/chat/rows/local_media.h"
#include "app/ui/icons.h"
#include "app/chat/rows/row_rules.h"
#include "app/l10n/l10n.h"
#include "app/text/media_kind.h"
#include "app/ui/spinner.h"
#include "kit/ui/network_image.h"
#include "kit/ui/plain_label.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>
#include <utility>

namespace sarn {

namespace {

constexpr int kSmallSpinner = 18;
constexpr int kPlayMark = 44;

QString qs(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

// A white box with a small spinner in the middle: the stand-in while a picture loads.
QWidget *loadingBox(QWidget *parent) {
    auto *box = new Placeholder(QString(), parent);
    auto *layout = new QVBoxLayout(box);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(new Spinner(kSmallSpinner, QColor(0xFF9AA0A8u), box));
    return box;
}

// The mask is taken from the widget's current rectangle and is not updated later, so the size must
// be fixed before this call. It clips the child widgets as well, which is what rounds the picture
// itself.
void roundCorners(QWidget *w) {
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), kBubbleRadius, kBubbleRadius);
    w->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// Swaps the widget held in `slot`, which is the bubble's own member and is updated through the
// reference. The owner must already have a QVBoxLayout, because the cast is unchecked. The old
// widget leaves the layout now but is deleted later, so a swap may start from one of its own
// handlers.
void setContent(QWidget *owner, QWidget *&slot, QWidget *content) {
    auto *layout = static_cast<QVBoxLayout *>(owner->layout());
    if (slot) {
        layout->removeWidget(slot);
        slot->deleteLater();
    }
    slot = content;
    layout->insertWidget(0, content);
}

// Converts a logical size to device pixels, rounding up so the decoded picture is not smaller than
// its box: 200x151 at a ratio of 1.5 gives 300x227. The result is also part of the cache key, so
// the lookup and the read must use the same value.
QSize coverPixels(int w, int h) {
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return QSize(qCeil(w * dpr), qCeil(h * dpr));
}

// Reads a local picture for a bubble and shows it, or falls back when there is none.
template <class Bubble>
kit::Task<> loadLocal(QPointer<Bubble> self, QString path, QSize cover,
                      std::function<void(Bubble *, QImage)> done) {
    auto read = LocalMedia::I().image(path, cover);
    QImage img = co_await std::move(read);
    // The bubble may have been destroyed during the read; `done` is then not called. It is called
    // for a null image, and each caller handles that as its fallback.
    if (!self) co_return;
    done(self.data(), std::move(img));
}

} // namespace

// Either picture can stand in for the other: with only a source both addresses are the source,
// with only a snapshot both are the snapshot. With neither, both are empty.
PictureBubble::Addresses PictureBubble::addressesOf(const chatcore::Message &message) {
    Addresses a;
    if (!message.pictureElem) return a;
    const auto &e = *message.pictureElem;
    const QString source = e.sourcePicture ? qs(e.sourcePicture->url) : QString();
    const QString snapshot = e.snapshotPicture ? qs(e.snapshotPicture->url) : QString();
    a.thumb = !snapshot.isEmpty() ? snapshot : source;
    a.full = !source.isEmpty() ? source : a.thumb;
    return a;
}

PictureBubble::PictureBubble(const chatcore::Message &message, std::optional<QString> localPath,
                             QWidget *parent)
    : BubbleFrame(Qt::white, parent), _addresses(addressesOf(message)) {
    setObjectName(QStringLiteral("pictureBubble"));
    const int h = int(std::lround(pictureBubbleHeight(message)));
    setFixedSize(rowsize::kPictureWidth, h);
    roundCorners(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout has to be installed before this point, since each path below ends in
    // setContent().
    if (!localPath) {
        showNetworkOrPlaceholder();
        return;
    }
    const QSize cover = coverPixels(rowsize::kPictureWidth, h);
    // A hit is shown within the constructor, so a row rebuilt on scrolling does not flash a
    // spinner.
    if (auto hit = LocalMedia::I().cached(*localPath, cover)) {
        auto *img = new CoverImage(this);
        img->setImage(*hit);
        setContent(this, _content, img);
        _shows = MediaShows::local;
        return;
    }
    // The spinner and the state are set before the read is launched, so a read that finishes
    // straight away is not overwritten by them.
    setContent(this, _content, loadingBox(this));
    _shows = MediaShows::checking;
    kit::launch(loadLocal<PictureBubble>(QPointer<PictureBubble>(this), *localPath, cover,
                                         [](PictureBubble *b, QImage img) {
                                             // Null means the file is missing or could not be
                                             // read; the message's own addresses are tried next.
                                             if (img.isNull()) {
                                                 b->showNetworkOrPlaceholder();
                                                 return;
                                             }
                                             auto *view = new CoverImage(b);
                                             view->setImage(std::move(img));
                                             setContent(b, b->_content, view);
                                             b->_shows = MediaShows::local;
                                         }),
                "local picture");
}

// Reached from the constructor when there is no local path, or later when the local read gave
// nothing. `_network` stays null unless an address is found here.
void PictureBubble::showNetworkOrPlaceholder() {
    if (_addresses.thumb.isEmpty()) {
        setContent(this, _content, new Placeholder(tl(QStringLiteral("图片")), this));
        _shows = MediaShows::placeholder;
        return;
    }
    _network = new kit::NetworkImageView(this);
    _network->setFit(kit::NetworkImageView::Fit::cover);
    // The loading and error widgets are set before the address, so they are in place when the
    // fetch starts.
    _network->setPlaceholder(loadingBox(_network));
    _network->setErrorWidget(new Placeholder(tl(QStringLiteral("图片加载失败")), _network));
    _network->setUrl(_addresses.thumb);
    setContent(this, _content, _network);
    _shows = MediaShows::network;
}

VideoBubble::VideoBubble(const chatcore::Message &message, std::optional<QString> localStill,
                         QWidget *parent)
    : BubbleFrame(Qt::white, parent) {
    setObjectName(QStringLiteral("videoBubble"));
    const int h = int(std::lround(videoBubbleHeight(message)));
    setFixedSize(rowsize::kVideoWidth, h);
    roundCorners(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Needed before any fallback below, which chooses between network and placeholder by this
    // address.
    if (message.videoElem) _stillUrl = qs(message.videoElem->snapshotUrl);

    auto *mark = new kit::PlainLabel(this);
    mark->setObjectName(QStringLiteral("playMark"));
    mark->setPixmap(
        iconPixmap(IconKind::playMark, kPlayMark, Qt::white, qGuiApp->devicePixelRatio()));
    mark->setFixedSize(kPlayMark, kPlayMark);
    // Lets clicks on the mark fall through to the bubble beneath it.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The mark and the duration are created before the content, because showNetworkOrPlaceholder()
    // calls place(), which uses both.
    _mark = mark;
    // A message without a video element, or without a duration, is shown as 0 seconds.
    const std::int64_t seconds = message.videoElem ? message.videoElem->duration.value_or(0) : 0;
    auto *duration = rowLabel(fmtDuration(seconds), 12, Qt::white, this);
    duration->setObjectName(QStringLiteral("videoDuration"));
    duration->setAttribute(Qt::WA_TransparentForMouseEvents);
    // White digits need the shadow to stay legible over a bright still.
    auto *shadow = new QGraphicsDropShadowEffect(duration);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 200));
    duration->setGraphicsEffect(shadow);
    _duration = duration;

    if (!localStill) {
        showNetworkOrPlaceholder();
    } else {
        const QSize cover = coverPixels(rowsize::kVideoWidth, h);
        if (auto hit = LocalMedia::I().cached(*localStill, cover)) {
            auto *img = new CoverImage(this);
            img->setImage(*hit);
            setContent(this, _content, img);
            _shows = MediaShows::local;
        } else {
            setContent(this, _content, loadingBox(this));
            // As in the picture bubble, this state comes before the launch so that the result of
            // the read is the last to be written.
            _shows = MediaShows::checking;
            kit::launch(loadLocal<VideoBubble>(QPointer<VideoBubble>(this), *localStill, cover,
                                               [](VideoBubble *b, QImage img) {
                                                   if (img.isNull()) {
                                                       b->showNetworkOrPlaceholder();
                                                       return;
                                                   }
                                                   auto *view = new CoverImage(b);
                                                   view->setImage(std::move(img));
                                                   setContent(b, b->_content, view);
                                                   b->_shows = MediaShows::local;
                                                   // The view was created after the mark and the
                                                   // duration and so lies above them until place()
                                                   // raises them.
                                                   b->place();
                                               }),
                        "local video still");
        }
    }
    // Covers the paths that set content directly; the fallback has already placed the overlays,
    // and doing it twice is harmless.
    place();
}

// `_duration` is declared as a plain widget but is set only from rowLabel(), so the cast to QLabel
// holds.
QString VideoBubble::durationText() const { return static_cast<QLabel *>(_duration)->text(); }

// The video counterpart of the picture fallback. It also ends in place(), because whichever widget
// was added now covers the overlays.
void VideoBubble::showNetworkOrPlaceholder() {
    if (_stillUrl.isEmpty()) {
        setContent(this, _content, new Placeholder(tl(QStringLiteral("视频")), this));
        _shows = MediaShows::placeholder;
    } else {
        auto *net = new kit::NetworkImageView(this);
        net->setFit(kit::NetworkImageView::Fit::cover);
        net->setPlaceholder(loadingBox(net));
        net->setErrorWidget(new Placeholder(tl(QStringLiteral("视频")), net));
        net->setUrl(_stillUrl);
        setContent(this, _content, net);
        _shows = MediaShows::network;
    }
    place();
}

void VideoBubble::resizeEvent(QResizeEvent *event) {
    BubbleFrame::resizeEvent(event);
    place();
}

// Centres the mark, so a 44 px mark in a 200 px bubble starts at x = 78, and pins the duration 8
// px from the right and 6 px from the bottom. The label is sized to its text first, because its
// position depends on its width.
void VideoBubble::place() {
    _mark->move((width() - _mark->width()) / 2, (height() - _mark->height()) / 2);
    _duration->adjustSize();
    _duration->move(width() - _duration->width() - 8, height() - _duration->height() - 6);
    _mark->raise();
    _duration->raise();
}

} // namespace sarn
