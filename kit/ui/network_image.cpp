/*
 * Fetches a picture, decodes it and paints it scaled to the view, with child widgets standing in
 * while there is none. setUrl() checks the address and starts load(), which comes back through
 * setState() with a picture or a failure. Each setUrl() raises a generation number, and a load
 * that finds a newer number when it resumes leaves the view as it is. setState() is the one place
 * that shows or hides the child widgets and reports a change.
 */
#include "kit/ui/network_image.h"

#include "kit/errors.h"
#include "kit/ui/guard.h"

#include <QPainter>

namespace kit {

namespace {

FetchFn &installed() {
    static FetchFn fn;
    return fn;
}

} // namespace

void setDefaultFetcher(FetchFn fetch) { installed() = std::move(fetch); }
const FetchFn &defaultFetcher() { return installed(); }

bool isFetchableUrl(const QUrl &url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

NetworkImageView::NetworkImageView(QWidget *parent) : QWidget(parent) {}

NetworkImageView::~NetworkImageView() = default;

void NetworkImageView::setPlaceholder(QWidget *w) {
    delete _placeholder.data();
    _placeholder = w;
    if (w) w->setParent(this);
    // Setting the same state again gives the new widget its visibility and geometry without
    // emitting stateChanged().
    setState(_state);
}

void NetworkImageView::setErrorWidget(QWidget *w) {
    delete _error.data();
    _error = w;
    if (w) w->setParent(this);
    setState(_state);
}

void NetworkImageView::setFit(Fit fit) {
    _fit = fit;
    update();
}

void NetworkImageView::setUrl(const QString &url) {
    _url = url;
    _image = QImage();
    // The number goes up before the address is checked, so an empty or refused address also makes
    // an earlier load stale.
    const quint64 gen = ++_generation;
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.isEmpty()) {
        setState(State::empty);
        return;
    }
    if (!isFetchableUrl(parsed)) {
        setState(State::failed);
        return;
    }
    FetchFn fetch = _fetch ? _fetch : defaultFetcher();
    if (!fetch) {
        setState(State::failed);
        return;
    }
    setState(State::loading);
    launch(load(QPointer<NetworkImageView>(this), std::move(fetch), parsed, gen), "network image");
}

// The coroutine is static and takes its arguments by value, so after a suspension it reaches the
// view only through `self`, which turns null when the view is deleted.
Task<> NetworkImageView::load(QPointer<NetworkImageView> self, FetchFn fetch, QUrl url,
                              quint64 gen) {
    QByteArray bytes;
    bool ok = true;
    try {
        auto t = fetch(url);
        bytes = co_await std::move(t);
    } catch (const std::exception &) {
        ok = false;
    }
    KIT_GUARD(self);
    if (self->_generation != gen) co_return;
    QImage img;
    if (ok) img = QImage::fromData(bytes);
    // A failed fetch leaves `img` null, just as bytes that cannot be decoded do, so both end in
    // the failed state.
    if (img.isNull()) {
        self->setState(State::failed);
        co_return;
    }
    self->_image = std::move(img);
    self->setState(State::loaded);
}

void NetworkImageView::setState(State s) {
    const bool changed = s != _state;
    _state = s;
    if (_placeholder) _placeholder->setVisible(s == State::loading || s == State::empty);
    if (_error) _error->setVisible(s == State::failed);
    layoutChildren();
    update();
    if (changed) Q_EMIT stateChanged(s);
}

void NetworkImageView::layoutChildren() {
    if (_placeholder) _placeholder->setGeometry(rect());
    if (_error) _error->setGeometry(rect());
}

void NetworkImageView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void NetworkImageView::paintEvent(QPaintEvent *) {
    if (_state != State::loaded || _image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF box = size();
    QSizeF s = _image.size();
    // For a 100x100 picture in a 200x100 view, cover gives 200x200 placed at (0, -50), so the top
    // and bottom are cut off; contain gives 100x100 at (50, 0), with space at the sides.
    s.scale(box, _fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target((box.width() - s.width()) / 2, (box.height() - s.height()) / 2, s.width(),
                        s.height());
    p.drawImage(target, _image);
}

} // namespace kit
