#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace platform {

// What a player plays: a sound of the app's asset bundle (a key such as "sounds/sarn_chime.wav",
// resolved under the bundle's "assets/" folder), a local file, or a remote URL.
struct AudioSource {
    enum class Kind { asset, file, url };

    Kind kind = Kind::file;
    QString value;

    static AudioSource asset(QString key) { return {Kind::asset, std::move(key)}; }
    static AudioSource file(QString path) { return {Kind::file, std::move(path)}; }
    static AudioSource url(QString url) { return {Kind::url, std::move(url)}; }

    // "asset:<key>", "file:<path>" or "url:<url>", for logs and tests.
    QString describe() const {
        switch (kind) {
        case Kind::asset:
            return QStringLiteral("asset:") + value;
        case Kind::file:
            return QStringLiteral("file:") + value;
        case Kind::url:
            return QStringLiteral("url:") + value;
        }
        return value;
    }
    bool operator==(const AudioSource &) const = default;
};

enum class AudioState { stopped, playing, completed };

// How a player shares the audio device. A desktop has no audio focus, silent switch or wake
// lock, so only the output route and `keepLoaded` take effect there; the rest is kept so that a
// caller states its intent once for every platform.
struct AudioSettings {
    bool mixWithOthers = true;
    bool respectSilence = false;
    bool stayAwake = false;
    // The source stays loaded after playback ends or stops, so replaying it starts at once.
    bool keepLoaded = true;
    bool operator==(const AudioSettings &) const = default;
};

// What a player reports, on the app's event loop. Every callback is optional.
struct AudioListener {
    std::function<void(AudioState)> onState;
    // Position and duration in milliseconds; the duration is 0 while unknown.
    std::function<void(std::int64_t positionMs, std::int64_t durationMs)> onPosition;
    // Playback of the current source reached its end (not sent for a looping source).
    std::function<void()> onCompleted;
    // A failure after `play` returned: a source that cannot be decoded or fetched. The player is
    // stopped when this is called.
    std::function<void(const QString &error)> onError;
};

// One audio player. Nothing here throws into the app: `play` and `configure` answer an error
// text, and later failures arrive through the listener. Players are made by `create`, which
// tests redirect to a fake.
class AudioPlayer {
public:
    using Maker = std::function<std::unique_ptr<AudioPlayer>(const QString &playerId)>;

    explicit AudioPlayer(QString playerId) : _playerId(std::move(playerId)) {}
    virtual ~AudioPlayer() = default;
    AudioPlayer(const AudioPlayer &) = delete;
    AudioPlayer &operator=(const AudioPlayer &) = delete;

    // A new player named `playerId` (the name only labels it in logs): the QtMultimedia one,
    // or what the maker installed by a test makes.
    static std::unique_ptr<AudioPlayer> create(const QString &playerId);
    // Makes `maker` the source of every player `create` hands out; an empty maker goes back to
    // the real player. Only tests call this. Players already made stay as they are.
    static void installForTest(Maker maker) { testMaker() = std::move(maker); }

    const QString &playerId() const { return _playerId; }

    // Applies `settings`; gives "" on success, else the error text.
    virtual QString configure(const AudioSettings &settings) = 0;
    // Plays `source` from its start, replacing the one loaded; `loop` repeats it until `stop`.
    // Gives "" when playback started, else the error text (a missing file or asset).
    virtual QString play(const AudioSource &source, bool loop = false) = 0;
    // Stops playback and rewinds; harmless when nothing plays.
    virtual void stop() = 0;
    // 0.0 (silent) to 1.0 (full); values outside are clamped. Holds for later plays too.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;
    virtual AudioState state() const = 0;

    // Replaces the listener.
    void setListener(AudioListener listener) { _listener = std::move(listener); }

protected:
    void reportState(AudioState s) {
        if (_listener.onState) _listener.onState(s);
    }
    void reportPosition(std::int64_t positionMs, std::int64_t durationMs) {
        if (_listener.onPosition) _listener.onPosition(positionMs, durationMs);
    }
    void reportCompleted() {
        if (_listener.onCompleted) _listener.onCompleted();
    }
    void reportError(const QString &error) {
        if (_listener.onError) _listener.onError(error);
    }

    static double clampVolume(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

    // Kept inline, so test support can install a maker without linking the media library.
    static Maker &testMaker() {
        static Maker maker;
        return maker;
    }

private:
    QString _playerId;
    AudioListener _listener;
};

} // namespace platform
