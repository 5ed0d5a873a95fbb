/*
 * Plays a local video through QMediaPlayer into a QVideoSink and keeps the latest frame as an
 * image. The constructor wires the signals before a source is set, so no early status or error is
 * missed. Status and error signals settle the completer that prepare() waits on, while frame and
 * playback signals end in changed().
 */
#include "platform/media/video_player.h"

#include "kit/errors.h"
#include "kit/qt_await.h"

#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace platform {

namespace {

class QtVideoPlayer final : public VideoPlayer {
public:
    explicit QtVideoPlayer(const QString &path) : VideoPlayer(path) {
        _player.setVideoOutput(&_sink);
        QObject::connect(&_sink, &QVideoSink::videoFrameChanged, this,
                         [this](const QVideoFrame &frame) {
                             // Stored before changed() goes out, so a listener that calls frame()
                             // gets this frame and not the one before.
                             _frame = frame.toImage();
                             Q_EMIT changed();
                         });
        QObject::connect(&_player, &QMediaPlayer::playbackStateChanged, this,
                         [this] { Q_EMIT changed(); });
        QObject::connect(
            &_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
                if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia)
                    _ready.complete();
                else if (s == QMediaPlayer::InvalidMedia)
                    _ready.completeError(kit::Exception("the video cannot be decoded"));
            });
        QObject::connect(&_player, &QMediaPlayer::errorOccurred, this,
                         [this](QMediaPlayer::Error, const QString &text) {
                             _ready.completeError(kit::Exception(text.isEmpty()
                                                                     ? "the video cannot be played"
                                                                     : text.toStdString()));
                             Q_EMIT changed();
                         });
    }

    // A preparation still waiting ends with a failure, so its coroutine does not wait forever.
    ~QtVideoPlayer() override {
        _ready.completeError(kit::StateError("the video player was disposed"));
    }

    // The first call sets the source; a later call skips that and waits on the same completer, so
    // it shares the outcome of the first opening. A missing file throws before the player is
    // touched and leaves _started false, so prepare() can be tried again once the file exists.
    kit::Task<> prepare() override {
        if (!QFileInfo(path()).isFile()) throw kit::Exception("no such video file");
        kit::Completer<> ready = _ready;
        if (!_started) {
            _started = true;
            _player.setSource(QUrl::fromLocalFile(path()));
        }
        // Only the local completer is used after the wait: the player may be gone by then.
        auto waiting = kit::fromLoop(ready);
        co_await std::move(waiting);
    }

    void play() override { _player.play(); }
    void pause() override { _player.pause(); }
    bool playing() const override { return _player.playbackState() == QMediaPlayer::PlayingState; }
    QImage frame() const override { return _frame; }

private:
    // Declared before the player, so it is destroyed after the player that outputs to it.
    QVideoSink _sink;
    QMediaPlayer _player;
    kit::Completer<> _ready;
    QImage _frame;
    bool _started = false;
};

} // namespace

std::unique_ptr<VideoPlayer> VideoPlayer::create(const QString &path) {
    // An empty std::function tests false, which selects the real player.
    if (testMaker()) return testMaker()(path);
    return std::make_unique<QtVideoPlayer>(path);
}

} // namespace platform
