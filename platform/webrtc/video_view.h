#pragma once

#include "platform/webrtc/engine.h"

#include <QWidget>

namespace webrtc {

// Paints the frames of a renderer: "contain" letterboxes, "cover" crops; mirror flips
// horizontally (the user's own front camera).
class VideoView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { contain, cover };

    explicit VideoView(QWidget *parent = nullptr);
    ~VideoView() override;

    // The view takes over the renderer's onFrame slot; nullptr detaches.
    void setRenderer(RendererPtr renderer);
    void setFit(Fit fit);
    void setMirror(bool mirror);
    const QImage &lastFrame() const { return _frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RendererPtr _renderer;
    QImage _frame;
    int _rotation = 0;
    Fit _fit = Fit::contain;
    bool _mirror = false;
};

} // namespace webrtc
