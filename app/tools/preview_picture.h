#pragma once

#include "kit/task.h"

#include <QImage>
#include <QPointer>
#include <QPointF>
#include <QWidget>

class QLabel;

namespace sarn {

// A picture file of the media send preview, centred and fitted; the wheel zooms it (1 to 5
// times) and a drag pans it while zoomed. A file that cannot be decoded shows its name instead.
class PreviewPicture : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMaxZoom = 5.0;

    enum class Shows { loading, picture, name };

    explicit PreviewPicture(QString path, QWidget *parent = nullptr);

    Shows shows() const { return _shows; }
    qreal zoom() const { return _zoom; }
    // The label with the file name, shown when the file cannot be decoded.
    QLabel *nameLabel() const { return _name; }

    // The text after the last "/" (or "\") of `path`; the whole path when it has none.
    static QString fileNameOf(const QString &path);

Q_SIGNALS:
    void showsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    static kit::Task<> load(QPointer<PreviewPicture> self, QString path);
    void setZoom(qreal zoom);
    void clampPan();
    QRectF fittedRect() const;

    QImage _image;
    Shows _shows = Shows::loading;
    QLabel *_name;
    qreal _zoom = 1.0;
    QPointF _pan;
    QPointF _dragFrom;
};

} // namespace sarn
