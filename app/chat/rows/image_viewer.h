#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/task.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace sarn {

class Spinner;

// The full-screen picture: black, the picture fitted (contain) in a pan-and-zoom view, a tap on
// it closes the page, and a download button saves it. `sourcePath` is the local source picture
// the rows allow for this message ("" when none); it is read off the UI thread.
class ImageViewer : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };
    static constexpr qreal kMaxZoom = 5.0;

    ImageViewer(QString url, chatcore::Message message, QString thumbUrl, QString sourcePath,
                QWidget *parent = nullptr);

    State state() const { return _state; }
    const QImage &picture() const { return _picture; }
    const QImage &preview() const { return _preview; }
    qreal zoom() const { return _zoom; }
    // The local picture the viewer reads ("" when none).
    const QString &sourcePath() const { return _sourcePath; }
    QToolButton *saveButton() const { return _save; }
    // Saves the picture as the download button does.
    kit::Task<> save();

Q_SIGNALS:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    static kit::Task<> load(QPointer<ImageViewer> self);
    void setState(State state);
    void place();
    void close();

    QString _url, _thumbUrl, _sourcePath;
    chatcore::Message _message;
    State _state = State::loading;
    QImage _picture, _preview;
    qreal _zoom = 1.0;
    QPointF _pan;
    QPointF _pressAt, _panAtPress;
    bool _dragged = false;
    QToolButton *_save = nullptr;
    Spinner *_spinner = nullptr;
    QLabel *_failed = nullptr;
};

} // namespace sarn
