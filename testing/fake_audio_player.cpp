/*
 * Replaces real playback in tests with a shared log and a state that the test moves by hand. A
 * call is logged before its scripted failure is answered, so a refused play appears in `calls` but
 * not in `played`. State changes pass through setState, which reports only real changes.
 */
#include "testing/fake_audio_player.h"

namespace testing_support {

using platform::AudioState;

FakeAudioPlayer::FakeAudioPlayer(QString playerId, std::shared_ptr<FakeAudioLog> log)
    : AudioPlayer(std::move(playerId)), _log(std::move(log)) {}

QString FakeAudioPlayer::configure(const platform::AudioSettings &settings) {
    _log->calls.push_back(playerId() + ": configure");
    if (!_log->failConfigure.isEmpty()) return _log->failConfigure;
    _log->configured.push_back(settings);
    return {};
}

QString FakeAudioPlayer::play(const platform::AudioSource &source, bool loop) {
    _log->calls.push_back(playerId() + ": play " + source.describe());
    if (!_log->failPlay.isEmpty()) return _log->failPlay;
    _source = source;
    _log->played.push_back({playerId(), source, loop, _volume});
    setState(AudioState::playing);
    return {};
}

void FakeAudioPlayer::stop() {
    _log->calls.push_back(playerId() + ": stop");
    // After `completed` the state stays as it is; only the call is logged.
    if (_state == AudioState::playing) setState(AudioState::stopped);
}

void FakeAudioPlayer::finish() {
    // The state moves first, so a completion callback already reads `completed`.
    setState(AudioState::completed);
    reportCompleted();
}

void FakeAudioPlayer::reportPositionForTest(std::int64_t positionMs, std::int64_t durationMs) {
    reportPosition(positionMs, durationMs);
}

void FakeAudioPlayer::failPlayback(const QString &error) {
    setState(AudioState::stopped);
    reportError(error);
}

void FakeAudioPlayer::setState(AudioState s) {
    if (s == _state) return;
    _state = s;
    reportState(s);
}

FakeAudioPlayers::FakeAudioPlayers() {
    // The factory captures `this`, which is why the destructor has to replace it.
    platform::AudioPlayer::installForTest([this](const QString &id) {
        auto p = std::make_unique<FakeAudioPlayer>(id, _log);
        _made.push_back(p.get());
        return p;
    });
}

FakeAudioPlayers::~FakeAudioPlayers() { platform::AudioPlayer::installForTest({}); }

} // namespace testing_support
