#pragma once

#include "platform/media/audio_player.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace testing_support {

// One `play` that a fake player accepted.
struct PlayedSound {
    QString playerId;
    platform::AudioSource source;
    bool loop = false;
    double volume = 1.0;
};

// What every fake player shares with the test: the log and the scripted failures.
struct FakeAudioLog {
    std::vector<PlayedSound> played;
    // Every call in order, as "<player id>: configure", "… play <source>", "… stop".
    std::vector<QString> calls;
    std::vector<platform::AudioSettings> configured;
    // While not empty, `configure` / `play` answer this error text and change nothing.
    QString failConfigure;
    QString failPlay;
};

// A player that plays nothing and records what it was asked; the test drives its events.
class FakeAudioPlayer : public platform::AudioPlayer {
public:
    FakeAudioPlayer(QString playerId, std::shared_ptr<FakeAudioLog> log);

    QString configure(const platform::AudioSettings &settings) override;
    QString play(const platform::AudioSource &source, bool loop) override;
    void stop() override;
    void setVolume(double volume) override { _volume = clampVolume(volume); }
    double volume() const override { return _volume; }
    platform::AudioState state() const override { return _state; }

    // The playing source reaches its end: state `completed`, then the completion callback.
    void finish();
    void reportPositionForTest(std::int64_t positionMs, std::int64_t durationMs);
    // A decode or fetch failure after `play`: stopped, then the error callback.
    void failPlayback(const QString &error);

    const platform::AudioSource &source() const { return _source; }

private:
    void setState(platform::AudioState s);

    std::shared_ptr<FakeAudioLog> _log;
    platform::AudioSource _source;
    double _volume = 1.0;
    platform::AudioState _state = platform::AudioState::stopped;
};

// While it lives, every platform::AudioPlayer::create makes a FakeAudioPlayer that logs into
// `log`. Players may outlive it (a process-wide service keeps its player); they keep the log.
class FakeAudioPlayers {
public:
    FakeAudioPlayers();
    ~FakeAudioPlayers();
    FakeAudioPlayers(const FakeAudioPlayers &) = delete;
    FakeAudioPlayers &operator=(const FakeAudioPlayers &) = delete;

    FakeAudioLog &log() { return *_log; }
    const FakeAudioLog &log() const { return *_log; }
    // The players made so far, oldest first. Valid while their owners keep them.
    const std::vector<FakeAudioPlayer *> &made() const { return _made; }

private:
    std::shared_ptr<FakeAudioLog> _log = std::make_shared<FakeAudioLog>();
    std::vector<FakeAudioPlayer *> _made;
};

} // namespace testing_support
