#pragma once

#include "kit/ui/network_image.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

namespace sarn {

// A picture of an announcement at the full width of its column, scaled to that width, with
// rounded corners: a 160-high box with a progress indicator while it loads, a 100-high tinted
// box with a broken-picture icon when it cannot be had. Fetched with the app's default fetcher,
// which sends no credentials. An address that is not the side server's (`url` empty) fails at
// once. A tap emits `tapped`.
class AnnouncementImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLoadingHeight = 160;
    static constexpr int kFailedHeight = 100;
    static constexpr int kRadius = 10;

    explicit AnnouncementImage(const QString &url, QWidget *parent = nullptr);

    kit::NetworkImageView::State state() const { return _view->state(); }
    QString url() const { return _view->url(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void follow();

    kit::NetworkImageView *_view;
    QWidget *_loading;
    QWidget *_broken;
};

// The full-screen view of one picture: black, with only a back arrow. The picture fits the
// screen and can be zoomed from 1 to 5 times (wheel) and panned (drag); a tap closes the page.
class FullImagePage : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMaxZoom = 5.0;

    explicit FullImagePage(const QString &url, QWidget *parent = nullptr);

    qreal zoom() const { return _zoom; }
    QPointF pan() const { return _pan; }
    kit::NetworkImageView::State state() const { return _view->state(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF pictureArea() const;
    void setZoom(qreal z);
    void clampPan();

    kit::NetworkImageView *_view;
    QWidget *_bar;
    qreal _zoom = 1.0;
    QPointF _pan;
    QPointF _pressAt;
    QPointF _panAtPress;
    bool _dragged = false;
};

} // namespace sarn
