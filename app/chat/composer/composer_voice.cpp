// The composer's voice messages: recording from the voice button, up to the limit.

#include "app/chat/composer/chat_composer.h"

#include "app/l10n/l10n.h"
#include "app/media/voice_player.h"
#include "app/media/voice_recorder.h"
#include "kit/ui/guard.h"

#include <QPointer>

namespace sarn {

namespace {

constexpr std::int64_t kTickMs = 1000;
// A recording ends and is sent at this many ticks.
constexpr int kMaxSeconds = 60;

} // namespace

// Stops voice playback, starts the recorder, and then counts seconds until _recEnd() is called by
// the user's action or by the limit.
kit::Task<> ChatComposer::_recStart() {
    if (_recording || _recStarting || !_recorder) co_return;
    QPointer<ChatComposer> self(this);
    // Set before the first suspension, so that a second call made while this one waits returns at
    // the check above.
    _recStarting = true;
    bool started = false;
    try {
        auto stopping = VoicePlayer::I().stop();
        co_await std::move(stopping);
        auto starting = _recorder->start();
        started = co_await std::move(starting);
    } catch (...) {
        // An exception from either step counts as a failed start and leads to the same message as
        // a refusal.
        started = false;
    }
    KIT_GUARD(self);
    _recStarting = false;
    if (!started) {
        snack(tl("需要麦克风权限才能发语音"));
        co_return;
    }
    _recording = true;
    _recSeconds = 0;
    refresh();
    _recTimer = kit::Clock::I().periodic(kTickMs, [this] {
        ++_recSeconds;
        refresh();
        // Ticks 1 to 59 only refresh the strip; tick 60 ends the recording without cancelling it.
        if (_recSeconds >= kMaxSeconds) kit::launch(_recEnd(), "recording limit");
    });
}

kit::Task<> ChatComposer::_recEnd(bool cancel) {
    if (!_recording || !_recorder) co_return;
    QPointer<ChatComposer> self(this);
    _recTimer.reset();
    // Cleared before the wait below, so a tap that coincides with the limit cannot stop the
    // recorder twice.
    _recording = false;
    refresh();
    std::optional<VoiceClip> clip;
    try {
        auto stopping = _recorder->stop(cancel);
        clip = co_await std::move(stopping);
    } catch (...) {
        clip.reset();
    }
    KIT_GUARD(self);
    // The cancel flag is not checked here: only an empty clip, which a failed stop also leaves,
    // keeps a recording from being sent.
    if (clip) Q_EMIT voiceRecorded(clip->path, clip->sec);
}

} // namespace sarn
