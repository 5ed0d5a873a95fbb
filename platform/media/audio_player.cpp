/*
 * Plays one sound at a time through QtMultimedia and turns the backend's signals into the reports
 * a listener gets. A play request is first resolved to a URL, then loaded and started; what
 * happens after that arrives through the connections made in ensurePlayer. The state kept here is
 * the player's own, fed by those signals, so that a natural end can be told from a stop. Volume
 * and settings are held beside the backend, since both may be asked for before it exists.
 */
#include "platform/media/audio_player.h"

#include "kit/binding.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace platform {

namespace {

// The player on QtMultimedia. The media player and its output are made on the first play, so
// merely holding a player costs no backend.
class QtAudioPlayer : public AudioPlayer {
public:
    explicit QtAudioPlayer(QString playerId) : AudioPlayer(std::move(playerId)) {}

    QString configure(const AudioSettings &settings) override {
        _settings = settings;
        ensurePlayer();
        // The system's default route; the other settings have no desktop counterpart.
        _output->setDevice(QMediaDevices::defaultAudioOutput());
        return {};
    }

    QString play(const AudioSource &source, bool loop) override {
        QUrl url;
        // Each case settles the URL or returns an error before the backend is touched, so a
        // refused source leaves the current playback running.
        switch (source.kind) {
        case AudioSource::Kind::asset: {
            const QString path = QDir(kit::Assets::root()).filePath("assets/" + source.value);
            if (!QFileInfo(path).isFile())
                return QStringLiteral("Unable to load asset: ") + source.value;
            url = QUrl::fromLocalFile(path);
            break;
        }
        case AudioSource::Kind::file:
            if (!QFileInfo(source.value).isFile())
                return QStringLiteral("No such file: ") + source.value;
            url = QUrl::fromLocalFile(source.value);
            break;
        case AudioSource::Kind::url:
            url = QUrl(source.value, QUrl::StrictMode);
            // The scheme test catches what the parser lets through: "sounds/a.wav" is a valid
            // relative URL, but its scheme is empty.
            if (!url.isValid() || url.scheme().isEmpty())
                return QStringLiteral("Invalid URL: ") + source.value;
            break;
        }
        ensurePlayer();
        // Ending the old playback first means a listener sees stopped, then playing, when one
        // sound replaces another.
        _player->stop();
        _player->setLoops(loop ? QMediaPlayer::Infinite : 1);
        _player->setSource(url);
        _player->play();
        return {};
    }

    void stop() override {
        if (!_player) return;
        _player->stop();
        if (!_settings.keepLoaded) _player->setSource(QUrl());
    }

    void setVolume(double volume) override {
        // The clamped value is remembered even without a backend; 1.5 becomes 1.0, and
        // ensurePlayer hands it to the output later.
        _volume = clampVolume(volume);
        if (_output) _output->setVolume(static_cast<float>(_volume));
    }
    double volume() const override { return _volume; }
    AudioState state() const override { return _state; }

private:
    void ensurePlayer() {
        if (_player) return;
        _player = std::make_unique<QMediaPlayer>();
        _output = std::make_unique<QAudioOutput>();
        _output->setVolume(static_cast<float>(_volume));
        _player->setAudioOutput(_output.get());
        QMediaPlayer *p = _player.get();
        // The player itself is the context object, so the connections, which capture `this`, end
        // with the player this object owns.
        QObject::connect(
            p, &QMediaPlayer::playbackStateChanged, p, [this](QMediaPlayer::PlaybackState s) {
                // A stop counts only while playing. At the end of the media the backend stops too,
                // and this test keeps that from overwriting completed, whichever signal comes
                // first.
                if (s == QMediaPlayer::PlayingState)
                    setState(AudioState::playing);
                else if (s == QMediaPlayer::StoppedState && _state == AudioState::playing)
                    setState(AudioState::stopped);
            });
        QObject::connect(p, &QMediaPlayer::mediaStatusChanged, p,
                         [this](QMediaPlayer::MediaStatus s) {
                             if (s != QMediaPlayer::EndOfMedia) return;
                             setState(AudioState::completed);
                             reportCompleted();
                             if (!_settings.keepLoaded) _player->setSource(QUrl());
                         });
        QObject::connect(p, &QMediaPlayer::positionChanged, p,
                         [this](qint64 pos) { reportPosition(pos, _player->duration()); });
        QObject::connect(p, &QMediaPlayer::errorOccurred, p,
                         [this](QMediaPlayer::Error, const QString &text) {
                             // Stopping may already have reported the stopped state; setState then
                             // drops the repeat. The listener is stopped by the time it hears the
                             // error.
                             _player->stop();
                             setState(AudioState::stopped);
                             reportError(text.isEmpty() ? QStringLiteral("playback failed") : text);
                         });
    }

    void setState(AudioState s) {
        if (s == _state) return;
        _state = s;
        reportState(s);
    }

    AudioSettings _settings;
    double _volume = 1.0;
    AudioState _state = AudioState::stopped;
    // Declared after the output, so the player (which refers to it) goes first.
    std::unique_ptr<QAudioOutput> _output;
    std::unique_ptr<QMediaPlayer> _player;
};

} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create(const QString &playerId) {
    // The maker is looked up on each call, so installing one affects later players only.
    if (testMaker()) return testMaker()(playerId);
    return std::make_unique<QtAudioPlayer>(playerId);
}

} // namespace platform
