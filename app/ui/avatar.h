#pragma once

#include "kit/clock.h"
#include "kit/task.h"
#include "kit/ui/network_image.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>

namespace sarn {

// Index 0..7 of the colour pair of an id: a 31-multiplier hash over the UTF-16 code units,
// kept to 31 bits.
int avatarPaletteIndex(const QString &id);
QColor avatarColor(const QString &id);
QColor avatarTextColor(const QString &id);
// The first user-perceived character of the trimmed name, upper-cased; "?" for a blank name.
QString avatarInitial(const QString &name);

// The process-wide disk cache of avatar pictures. A picture fetched less than the stale period
// ago comes from disk; an older one is fetched again (and the old copy serves when that fails).
// It keeps at most kMaxObjects pictures, dropping the least recently used. Files are named by a
// hash of the address, never by the address itself.
class AvatarCache {
public:
    static constexpr const char *kKey = "sarn_avatars_v2";
    static constexpr std::int64_t kStalePeriodMs = 3600LL * 1000;
    static constexpr int kMaxObjects = 300;

    // `fetch` empty: the kit's default fetcher at the time of each fetch.
    explicit AvatarCache(QString folder, kit::FetchFn fetch = {});
    // The app's cache in the temporary folder, made on first use.
    static AvatarCache &I();

    // The picture bytes of an http(s) address; fails when there is neither a fresh fetch nor a
    // cached copy.
    kit::Task<QByteArray> get(QString url);

    int count() const { return int(_index.size()); }
    bool contains(const QString &url) const { return _index.count(url) > 0; }
    QString folder() const { return _folder; }

private:
    struct Entry {
        QString file;
        std::int64_t fetchedAt = 0;
        std::int64_t usedAt = 0;
    };

    kit::Task<QByteArray> fetchAndStore(QString url);
    QByteArray readEntry(const QString &url) const;
    void store(const QString &url, const QByteArray &bytes);
    void evict();
    void loadIndex();
    void saveIndex() const;

    QString _folder;
    kit::FetchFn _fetch;
    std::map<QString, Entry> _index;
    std::map<QString, kit::SharedFuture<QByteArray>> _inFlight;
};

// A square user or group picture with rounded corners: the picture when one loads, otherwise the
// letter tile (or the groups icon for a group without a name).
class Avatar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kFadeInMs = 120;

    explicit Avatar(QWidget *parent = nullptr);
    Avatar(const QString &name, const QString &id, qreal size, const QString &faceURL = {},
           bool isGroup = false, bool zoomable = false, QWidget *parent = nullptr);

    void set(const QString &name, const QString &id, qreal size, const QString &faceURL = {},
             bool isGroup = false, bool zoomable = false);
    // Where pictures come from; the app's AvatarCache unless set.
    void setCache(AvatarCache *cache) { _cache = cache; }

    QString name() const { return _name; }
    QString id() const { return _id; }
    qreal avatarSize() const { return _size; }
    QString faceURL() const { return _faceURL; }
    bool isGroup() const { return _isGroup; }
    bool zoomable() const { return _zoomable; }
    // The decoded picture; null while loading, after a failure and without an address.
    const QImage &picture() const { return _picture; }
    qreal pictureOpacity() const { return _opacity; }
    // True when the groups icon stands in place of a letter.
    bool showsGroupIcon() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    static kit::Task<> load(QPointer<Avatar> self, AvatarCache *cache, QString url, int pixelWidth,
                            quint64 gen);
    void startLoad();
    void openZoom();

    QString _name, _id, _faceURL;
    qreal _size = 40;
    bool _isGroup = false, _zoomable = false;
    QImage _picture;
    qreal _opacity = 0;
    quint64 _generation = 0;
    AvatarCache *_cache = nullptr;
    kit::TimerPtr _fade;
};

// Paints the letter tile (or the groups icon) of an avatar into `rect`.
void paintAvatarTile(QPainter &p, const QRectF &rect, const QString &name, const QString &id,
                     bool isGroup);

// The full-screen black page that shows an avatar large. Wheel or pinch zooms up to 5 times; a
// tap closes the page.
class AvatarZoom : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMaxZoom = 5.0;

    AvatarZoom(const QString &name, const QString &id, const QString &faceURL, bool isGroup,
               AvatarCache *cache = nullptr, QWidget *parent = nullptr);
    qreal zoom() const { return _zoom; }
    Avatar *stand() const { return _stand; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setZoom(qreal z);
    void placeStand();

    Avatar *_stand;
    qreal _zoom = 1.0;
};

} // namespace sarn
