/*
 * Plays a video into a sink until a frame can be turned into an image, then saves that image as a
 * JPEG. A saved or unsavable frame, a player error and the time limit all report through one
 * completer, and the coroutine waits on it. The coroutine owns the grab and stops the player once
 * a result is in.
 */
#include "platform/media/video_thumbnailer.h"

#include "kit/clock.h"
#include "kit/qt_await.h"

#include <QImage>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

namespace platform {

namespace {

// One grab: the player and the sink stay alive until the first frame, an error or the time
// limit.
struct FrameGrab {
    QMediaPlayer player;
    QVideoSink sink;
    kit::Completer<bool> done;
    kit::TimerPtr limit;
};

constexpr int kLimitMs = 10'000;

class QtVideoThumbnailer final : public VideoThumbnailer {
public:
    kit::Task<bool> writeFirstFrame(QString video, QString thumb, int maxWidth, int maxHeight,
                                    int quality) override {
        auto grab = std::make_shared<FrameGrab>();
        // The callbacks are stored inside objects the grab owns, so a shared pointer in them would
        // keep the grab alive for good. Once the grab is gone, finish does nothing.
        std::weak_ptr<FrameGrab> weak = grab;
        const auto finish = [weak](bool ok) {
            if (auto g = weak.lock()) g->done.complete(ok);
        };
        QObject::connect(&grab->sink, &QVideoSink::videoFrameChanged, &grab->sink,
                         [finish, thumb, maxWidth, maxHeight, quality](const QVideoFrame &frame) {
                             QImage image = frame.toImage();
                             // A frame without a picture is passed over; a later frame, an error
                             // or the limit ends the wait.
                             if (image.isNull()) return;
                             // With a 320 x 320 limit, 1920 x 1080 becomes 320 x 180.
                             if (image.width() > maxWidth || image.height() > maxHeight)
                                 image = image.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio,
                                                      Qt::SmoothTransformation);
                             finish(image.save(thumb, "JPEG", quality));
                         });
        QObject::connect(&grab->player, &QMediaPlayer::errorOccurred, &grab->player,
                         [finish](QMediaPlayer::Error, const QString &) { finish(false); });
        grab->limit = kit::Clock::I().oneShot(kLimitMs, [finish] { finish(false); });
        // The sink is attached before playback starts, so the first frame reaches it.
        grab->player.setVideoOutput(&grab->sink);
        grab->player.setSource(QUrl::fromLocalFile(video));
        grab->player.play();
        auto wait = kit::fromLoop(grab->done);
        const bool ok = co_await std::move(wait);
        grab->player.stop();
        co_return ok;
    }
};

} // namespace

VideoThumbnailer &VideoThumbnailer::I() {
    if (testInstance()) return *testInstance();
    static QtVideoThumbnailer real;
    return real;
}

} // namespace platform
