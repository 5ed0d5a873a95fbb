/*
 * Draws avatars and obtains their pictures through a disk cache. An Avatar paints a coloured
 * letter tile at once, asks AvatarCache for the bytes, decodes them and fades the picture in over
 * the tile. AvatarZoom uses an Avatar of its own as loader and placeholder, but paints the loaded
 * picture itself. Callers asking for one address at the same time share one running fetch, and a
 * generation counter lets an avatar drop an answer that comes after its address or size has
 * changed.
 */
#include "app/ui/avatar.h"

#include "app/navigation.h"
#include "app/ui/http_fetch.h"
#include "app/ui/icons.h"
#include "kit/errors.h"
#include "kit/ui/graphemes.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/value.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace sarn {

namespace {

// A tile's background and the letter colour that belongs to it, both as 0xAARRGGBB.
struct Pair {
    QRgb background;
    QRgb letter;
};

// The index is a hash modulo 8, so the table must keep eight entries; reordering them recolours
// existing avatars.
constexpr Pair kPalette[8] = {
    {0xFFD6EFE5, 0xFF0B6B54}, {0xFFD9E8F8, 0xFF1F5A93}, {0xFFE0E0F6, 0xFF4A4DA8},
    {0xFFF6E8C8, 0xFF8A5B0A}, {0xFFF7DAD6, 0xFFA83A33}, {0xFFF5D9E7, 0xFF9B2F63},
    {0xFFE6DCF4, 0xFF6A3FA8}, {0xFFD3EEEA, 0xFF0F6B63},
};

// Shares of the tile's side: at a side of 100 the corner radius is 28, the letter 44 pixels and
// the groups icon 60.
constexpr qreal kCornerShare = 0.28;
constexpr qreal kLetterShare = 0.44;
constexpr qreal kGroupIconShare = 0.6;
constexpr std::int64_t kFadeStepMs = 16;

QString indexPath(const QString &folder) { return QDir(folder).filePath("index.json"); }

} // namespace

int avatarPaletteIndex(const QString &id) {
    // For "ab" the hash goes from 97 to 97 * 31 + 98 = 3105, and 3105 % 8 picks pair 1. An empty
    // id picks pair 0.
    quint32 h = 0;
    for (QChar c : id)
        h = (h * 31u + c.unicode()) & 0x7FFFFFFFu;
    return int(h % 8u);
}

QColor avatarColor(const QString &id) {
    return QColor::fromRgba(kPalette[avatarPaletteIndex(id)].background);
}

QColor avatarTextColor(const QString &id) {
    return QColor::fromRgba(kPalette[avatarPaletteIndex(id)].letter);
}

QString avatarInitial(const QString &name) {
    const QString t = name.trimmed();
    if (t.isEmpty()) return QStringLiteral("?");
    return kit::firstGrapheme(t).toUpper();
}

// ---- AvatarCache

AvatarCache::AvatarCache(QString folder, kit::FetchFn fetch)
    : _folder(std::move(folder)), _fetch(std::move(fetch)) {
    // The folder must exist before store can write a picture or the index into it.
    QDir().mkpath(_folder);
    loadIndex();
}

AvatarCache &AvatarCache::I() {
    static AvatarCache cache(
        QDir(platform::Paths::temporary()).filePath(QString::fromLatin1(kKey)),
        [](QUrl url) { return fetchOverHttp(std::move(url), kMaxAvatarBytes); });
    return cache;
}

void AvatarCache::loadIndex() {
    QFile f(indexPath(_folder));
    if (!f.open(QIODevice::ReadOnly)) return;
    // Anything thrown while one entry is read empties the whole index, the entries read before it
    // included. A missing file is no error and leaves the index empty.
    try {
        const kit::Value v = kit::Value::parse(f.readAll().toStdString());
        for (const auto &[url, e] : v.items()) {
            Entry entry{QString::fromStdString(e.at("file").get<std::string>()),
                        e.at("fetched").get<std::int64_t>(), e.at("used").get<std::int64_t>()};
            // Only names this cache makes itself: a hash and ".img", nothing that leads elsewhere.
            if (entry.file.contains('/') || entry.file.contains('\\') ||
                !entry.file.endsWith(".img"))
                continue;
            _index[QString::fromStdString(url)] = entry;
        }
    } catch (const std::exception &) {
        _index.clear(); // a damaged index starts the cache afresh
    }
}

void AvatarCache::saveIndex() const {
    kit::Value v = kit::Value::object();
    for (const auto &[url, e] : _index)
        v[url.toStdString()] = {
            {"file", e.file.toStdString()}, {"fetched", e.fetchedAt}, {"used", e.usedAt}};
    // QSaveFile replaces the old index only at commit, so an interrupted write leaves the previous
    // one readable. If the file cannot be opened, the index in memory simply stays in use.
    QSaveFile f(indexPath(_folder));
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QByteArray::fromStdString(v.dump()));
    f.commit();
}

// Empty bytes stand for every miss: an unknown address, a file that is gone or one of zero length.
// Callers therefore test isEmpty and need no separate error path.
QByteArray AvatarCache::readEntry(const QString &url) const {
    auto it = _index.find(url);
    if (it == _index.end()) return {};
    QFile f(QDir(_folder).filePath(it->second.file));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Writes the picture first and enters it in the index only after the commit, so a failed write
// leaves the earlier entry as it was. The name depends on the address alone, so a repeated fetch
// replaces the same file instead of adding one.
void AvatarCache::store(const QString &url, const QByteArray &bytes) {
    const QString file =
        QString::fromLatin1(
            QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex()) +
        ".img";
    QSaveFile f(QDir(_folder).filePath(file));
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(bytes);
    if (!f.commit()) return;
    const std::int64_t now = kit::Clock::I().now();
    _index[url] = Entry{file, now, now};
    // Evicting comes before saving, so the index on disk does not list the entries just dropped.
    evict();
    saveIndex();
}

// A store adds at most one entry, so usually one goes, as when the count reaches 301. The loop
// also trims a loaded index that is longer than the limit.
void AvatarCache::evict() {
    while (int(_index.size()) > kMaxObjects) {
        auto oldest =
            std::min_element(_index.begin(), _index.end(), [](const auto &a, const auto &b) {
                return a.second.usedAt < b.second.usedAt;
            });
        QFile::remove(QDir(_folder).filePath(oldest->second.file));
        _index.erase(oldest);
    }
}

// Tries three sources in order: a fresh copy on disk, a fetch already running for the address,
// then a new fetch.
kit::Task<QByteArray> AvatarCache::get(QString url) {
    if (!kit::isFetchableUrl(QUrl(url, QUrl::StrictMode)))
        throw kit::ArgumentError("not an http(s) address");
    auto it = _index.find(url);
    // A copy aged 3,599,999 ms is still served from disk; at 3,600,000 ms it is fetched again.
    if (it != _index.end() && kit::Clock::I().now() - it->second.fetchedAt < kStalePeriodMs) {
        // Distinct names for the locals of this coroutine: g++ 12 may merge same-named locals
        // of different scopes in the coroutine frame.
        QByteArray cached = readEntry(url);
        // An entry whose file is gone or empty falls through to a fetch despite its fresh time.
        if (!cached.isEmpty()) {
            // This use is noted in memory only and reaches the disk with the next store.
            it->second.usedAt = kit::Clock::I().now();
            co_return cached;
        }
    }
    kit::SharedFuture<QByteArray> flight;
    if (auto running = _inFlight.find(url); running != _inFlight.end()) {
        flight = running->second;
    } else {
        // If the fetch ends within this call, its erase from the in-flight map has already run.
        // Entering it afterwards would leave a finished result that later calls join instead of
        // fetching.
        flight = kit::SharedFuture<QByteArray>(fetchAndStore(url));
        // A fetch that ended at once has nothing left to share.
        if (!flight.isCompleted()) _inFlight[url] = flight;
    }
    auto t = flight.get();
    QByteArray fetched = co_await std::move(t);
    co_return fetched;
}

kit::Task<QByteArray> AvatarCache::fetchAndStore(QString url) {
    kit::FetchFn fetch = _fetch ? _fetch : kit::defaultFetcher();
    QByteArray bytes;
    std::exception_ptr failure;
    try {
        if (!fetch) throw kit::StateError("no fetcher installed");
        auto t = fetch(QUrl(url));
        bytes = co_await std::move(t);
    } catch (...) {
        // The exception is kept rather than handled here, because the in-flight entry has to go on
        // success and failure alike.
        failure = std::current_exception();
    }
    // Left in the map, the finished flight would go on answering later calls, even past the stale
    // period.
    _inFlight.erase(url);
    if (failure) {
        // An old copy is better than the letter tile.
        QByteArray old = readEntry(url);
        if (old.isEmpty()) std::rethrow_exception(failure);
        // The old copy keeps its fetch time, so the next get tries the network again.
        co_return old;
    }
    // A picture that cannot be written to disk is no failure for the caller, who still gets the
    // bytes.
    store(url, bytes);
    co_return bytes;
}

// ---- Avatar

void paintAvatarTile(QPainter &p, const QRectF &rect, const QString &name, const QString &id,
                     bool isGroup) {
    // The shorter side sets the corners, the letter and the icon, so a rectangle that is not
    // square still holds them.
    const qreal size = std::min(rect.width(), rect.height());
    QPainterPath clip;
    clip.addRoundedRect(rect, size * kCornerShare, size * kCornerShare);
    p.fillPath(clip, avatarColor(id));
    const QColor fg = avatarTextColor(id);
    // A group with a name gets its letter, just as a user does.
    if (isGroup && name.trimmed().isEmpty()) {
        const qreal s = size * kGroupIconShare;
        // The icon is rendered at the device's density, so it is not blurred by upscaling on a
        // dense screen.
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const QPixmap pm = iconPixmap(IconKind::groups, qMax(1, qRound(s)), fg, dpr);
        p.drawPixmap(QPointF(rect.center().x() - s / 2, rect.center().y() - s / 2), pm);
        return;
    }
    QFont f = p.font();
    // A side of 40 gives round(17.6) = 18 pixels. The lower bound of 1 keeps the size valid for a
    // tiny tile.
    f.setPixelSize(qMax(1, qRound(size * kLetterShare)));
    f.setWeight(QFont::DemiBold);
    // The painter keeps this font and pen after the call, so a caller that draws more must set or
    // restore its own.
    p.setFont(f);
    p.setPen(fg);
    p.drawText(rect, Qt::AlignCenter, avatarInitial(name));
}

Avatar::Avatar(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

Avatar::Avatar(const QString &name, const QString &id, qreal size, const QString &faceURL,
               bool isGroup, bool zoomable, QWidget *parent)
    : Avatar(parent) {
    set(name, id, size, faceURL, isGroup, zoomable);
}

void Avatar::set(const QString &name, const QString &id, qreal size, const QString &faceURL,
                 bool isGroup, bool zoomable) {
    // Has to be worked out before the fields are overwritten. The size counts because the picture
    // is decoded for it; a new name or id only needs the repaint below.
    const bool newPicture = faceURL != _faceURL || !qFuzzyCompare(size, _size);
    _name = name;
    _id = id;
    _size = size;
    _isGroup = isGroup;
    _zoomable = zoomable;
    _faceURL = faceURL;
    // Rounded up so that a side of 40.5 gets a widget of 41 and is not cut off.
    setFixedSize(qCeil(size), qCeil(size));
    setCursor(zoomable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (newPicture) startLoad();
    update();
}

bool Avatar::showsGroupIcon() const { return _isGroup && _name.trimmed().isEmpty(); }

QSize Avatar::sizeHint() const { return QSize(qCeil(_size), qCeil(_size)); }

// Clears the shown picture at once, so the letter tile returns until the new one is in. The new
// generation number outdates each earlier load, also when the address is now empty and no load
// follows.
void Avatar::startLoad() {
    const quint64 gen = ++_generation;
    _picture = QImage();
    _opacity = 0;
    _fade.reset();
    if (_faceURL.isEmpty()) return;
    // Until the window has a native handle, the widget's own ratio stands in.
    const qreal dpr =
        window() && window()->windowHandle() ? window()->devicePixelRatioF() : devicePixelRatioF();
    // An avatar of 40 at a ratio of 1.5 asks for 60 pixels.
    const int px = qMax(1, qRound(_size * dpr));
    // The cache is chosen when the load starts, so setCache must come before set to count for that
    // picture.
    AvatarCache *cache = _cache ? _cache : &AvatarCache::I();
    kit::launch(load(QPointer<Avatar>(this), cache, _faceURL, px, gen), "avatar");
}

// Static and given a QPointer because the widget may be deleted while the bytes are awaited.
// Everything needed before that point is passed by value or as the cache pointer.
kit::Task<> Avatar::load(QPointer<Avatar> self, AvatarCache *cache, QString url, int pixelWidth,
                         quint64 gen) {
    QByteArray bytes;
    try {
        auto t = cache->get(url);
        bytes = co_await std::move(t);
    } catch (const std::exception &) {
        co_return; // the letter tile stays; nothing is reported
    }
    KIT_GUARD(self);
    // If address A is set as generation 1 and B as 2, a late answer for A finds 2 here and stops,
    // so it cannot replace B's picture.
    if (self->_generation != gen) co_return;
    QBuffer buf(&bytes);
    QImageReader reader(&buf);
    const QSize src = reader.size();
    // When the reader cannot tell the size beforehand, the picture is decoded unscaled.
    if (src.isValid() && src.width() > 0 && src.height() > 0) {
        // Decoded at the displayed pixel width; the shorter side fills the square.
        const qreal scale = qreal(pixelWidth) / qMin(src.width(), src.height());
        // For a width of 100, a 400 × 200 source is scaled by 0.5 to 200 × 100; paintEvent clips
        // what sticks out.
        reader.setScaledSize(
            QSize(qMax(1, qRound(src.width() * scale)), qMax(1, qRound(src.height() * scale))));
    }
    QImage img = reader.read();
    if (img.isNull()) co_return;
    self->_picture = std::move(img);
    self->_opacity = 0;
    // Opacity follows the elapsed time, not the number of ticks, so late ticks do not lengthen the
    // fade: after 60 of 120 ms it is 0.5.
    const std::int64_t start = kit::Clock::I().monotonic();
    Avatar *raw = self.data();
    self->_fade = kit::Clock::I().periodic(kFadeStepMs, [raw, start] {
        const qreal t = qreal(kit::Clock::I().monotonic() - start) / kFadeInMs;
        raw->_opacity = std::clamp<qreal>(t, 0, 1);
        raw->update();
        // Without this the timer would go on repainting a finished picture every 16 ms.
        if (t >= 1) raw->_fade->cancel();
    });
    self->update();
    Q_EMIT self->pictureChanged();
}

void Avatar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                     QPainter::SmoothPixmapTransform);
    const QRectF r(0, 0, _size, _size);
    // The tile is still needed during the fade, because it shows through the half-transparent
    // picture.
    if (_picture.isNull() || _opacity < 1) paintAvatarTile(p, r, _name, _id, _isGroup);
    if (_picture.isNull()) return;
    QPainterPath clip;
    clip.addRoundedRect(r, _size * kCornerShare, _size * kCornerShare);
    p.setClipPath(clip);
    p.setOpacity(_opacity);
    QSizeF s = _picture.size();
    // Fills the square and centres the excess: 200 × 100 in a side of 40 becomes 80 × 40, drawn
    // from x = -20, and the clip cuts 20 off each side.
    s.scale(r.size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(
        QRectF((r.width() - s.width()) / 2, (r.height() - s.height()) / 2, s.width(), s.height()),
        _picture);
}

void Avatar::mouseReleaseEvent(QMouseEvent *event) {
    // A press dragged off the avatar before release is no tap. Releases not taken here go to the
    // base class, which lets them pass on to the parent widget.
    if (_zoomable && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        event->accept();
        openZoom();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Avatar::openZoom() {
    kit::Navigator *nav = kit::Navigator::of(this);
    // An avatar outside any navigator uses the app's own; with neither, the tap does nothing.
    if (!nav) nav = navigatorKey().currentState();
    if (!nav) return;
    auto *page = new AvatarZoom(_name, _id, _faceURL, _isGroup, _cache);
    kit::launch(nav->push(page), "avatar zoom");
}

// ---- AvatarZoom

AvatarZoom::AvatarZoom(const QString &name, const QString &id, const QString &faceURL, bool isGroup,
                       AvatarCache *cache, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("avatarZoom"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    _stand = new Avatar(this);
    _stand->setObjectName(QStringLiteral("avatarZoomStand"));
    // The stand covers part of the page until a picture is in, and a tap on it must still reach
    // the page to close it.
    _stand->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (cache) _stand->setCache(cache);
    // The width is provisional here; placeStand corrects it on resize. The cache is set before
    // this call because it starts the load.
    _stand->set(name, id, qMax(1, width()), faceURL, isGroup, false);
    connect(_stand, &Avatar::pictureChanged, this, [this] { update(); });
}

void AvatarZoom::placeStand() {
    const qreal side = qMax(1, width());
    // Only a changed width goes through set, since that drops the picture and loads it again at
    // the new resolution. A change of height alone just centres the stand anew.
    if (!qFuzzyCompare(_stand->avatarSize(), side))
        _stand->set(_stand->name(), _stand->id(), side, _stand->faceURL(), _stand->isGroup(),
                    false);
    const qreal shown = side * _zoom;
    _stand->setFixedSize(qCeil(side), qCeil(side));
    // On a page of 400 × 800 the stand has a side of 400 and sits at (0, 200).
    _stand->move(qRound((width() - side) / 2), qRound((height() - side) / 2));
    // The stand itself stays at screen width; zooming scales what paintEvent draws.
    _stand->setVisible(_stand->picture().isNull() && shown > 0);
}

void AvatarZoom::resizeEvent(QResizeEvent *) { placeStand(); }

void AvatarZoom::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QImage &img = _stand->picture();
    // From here on the page draws the picture itself, unclipped; the stand shows only as long as
    // there is none.
    _stand->setVisible(img.isNull());
    if (img.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF s = img.size();
    // The whole picture fits at zoom 1: a 1000 × 500 one on a 400 × 800 page becomes 400 × 200.
    // Zoom 2 makes it 800 × 400, centred from x = -200.
    s.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    s *= _zoom;
    p.drawImage(
        QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), img);
}

void AvatarZoom::setZoom(qreal z) {
    // Wheel and pinch both multiply the current zoom, so the limits are enforced here: 4.8 raised
    // by 10 % stops at 5, and nothing shrinks below the fitted size.
    _zoom = std::clamp<qreal>(z, 1.0, kMaxZoom);
    update();
}

// Because the step is a power, a notch down undoes a notch up unless a limit was hit; a delta of
// 240 gives a factor of 1.21.
void AvatarZoom::wheelEvent(QWheelEvent *event) {
    // One notch (120) zooms by 10 %.
    setZoom(_zoom * std::pow(1.1, event->angleDelta().y() / 120.0));
    event->accept();
}

bool AvatarZoom::event(QEvent *event) {
    if (event->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a relative change: 0.1 takes zoom 2 to 2.2.
            setZoom(_zoom * (1.0 + g->value()));
            return true;
        }
    }
    return QWidget::event(event);
}

void AvatarZoom::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    event->accept();
    if (auto *nav = kit::Navigator::of(this)) nav->pop();
}

} // namespace sarn
