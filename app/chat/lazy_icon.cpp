/*
 * Wraps a paint function in an icon engine that runs it on demand. Drawing goes from paint() to
 * pixmap(), which looks in a cache keyed by side and mode before it calls the function. The cached
 * pixels carry no screen scale; paint() sets that on its own copy.
 */
#include "app/chat/lazy_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <map>
#include <memory>
#include <utility>

namespace sarn {

namespace {

class LazyIconEngine : public QIconEngine {
public:
    explicit LazyIconEngine(std::function<QPixmap(int)> paint)
        : _paint(std::make_shared<std::function<QPixmap(int)>>(std::move(paint))) {}

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        // An empty size gives a null pixmap without running the paint function.
        if (side <= 0) return {};
        const auto key = std::make_pair(side, static_cast<int>(mode));
        // The mode is part of the key, so a side drawn both normal and disabled runs the paint
        // function once for each.
        if (const auto hit = _done.find(key); hit != _done.end()) return hit->second;
        QPixmap pm = (*_paint)(side);
        pm.setDevicePixelRatio(1.0);
        if (mode != QIcon::Normal) {
            // Disabled and selected looks as the style makes them for any pixmap icon.
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        _done.emplace(key, pm);
        return pm;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        // A 24 by 24 rect at ratio 2 asks for 48 device pixels.
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QIconEngine *clone() const override { return new LazyIconEngine(*this); }
    QString key() const override { return QStringLiteral("sarn.lazy"); }

private:
    // Clones share the function but take a copy of the cache, which then grows separately in each.
    std::shared_ptr<std::function<QPixmap(int)>> _paint;
    std::map<std::pair<int, int>, QPixmap> _done;
};

} // namespace

QIcon lazyIcon(std::function<QPixmap(int side)> paint) {
    return QIcon(new LazyIconEngine(std::move(paint)));
}

} // namespace sarn
