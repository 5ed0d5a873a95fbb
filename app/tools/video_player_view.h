#pragma once

#include "kit/task.h"
#include "platform/media/video_player.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;

namespace sarn {

class Spinner;

// The view of one video in the media send preview. It owns its player: it prepares it when made
// and disposes it when it goes. A progress indicator shows while the player prepares; a player
// that cannot be prepared leaves "视频无法播放"; a ready one shows its frame with play and
// pause.
class VideoPlayerView : public QWidget {
    Q_OBJECT
public:
    explicit VideoPlayerView(std::unique_ptr<platform::VideoPlayer> controller,
                             QWidget *parent = nullptr);
    ~VideoPlayerView() override;

    bool failed() const { return _failed; }
    bool ready() const { return _ready; }
    platform::VideoPlayer *controller() const { return _controller.get(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static kit::Task<> prepare(QPointer<VideoPlayerView> self, platform::VideoPlayer *player);
    void rebuild();

    std::unique_ptr<platform::VideoPlayer> _controller;
    bool _failed = false;
    bool _ready = false;
    Spinner *_spinner;
    QLabel *_failure;
    QToolButton *_toggle;
};

} // namespace sarn
