// The conversation screen's voice messages: recording from the voice button and sending.

#include "app/chat/chat_page.h"

#include "app/l10n/l10n.h"
#include "app/media/voice_player.h"
#include "app/media/voice_recorder.h"
#include "app/session/im_service.h"
#include "kit/ui/guard.h"

namespace sarn {

namespace {

// Carries a voice message from recorder to chat: _recStart opens the recorder and arms a
// one-second ticker, and _recEnd stops both, sends the clip and lands the result. Their awaits can
// outlast the page, so a QPointer is checked before members are touched again. _recording and
// _recStarting turn away a second start, and an end with nothing running.
constexpr std::int64_t kTickMs = 1000;
// A recording ends and is sent at this many ticks.
constexpr int kMaxSeconds = 60;

} // namespace

kit::Task<> ChatPage::_recStart() {
    if (_recording || _recStarting || !_recorder) co_return;
    QPointer<ChatPage> self(this);
    _recStarting = true;
    bool started = false;
    try {
        // Playback is stopped before the recorder opens; an exception from either step counts as
        // not started.
        auto stopping = VoicePlayer::I().stop();
        co_await std::move(stopping);
        auto starting = _recorder->start();
        started = co_await std::move(starting);
    } catch (...) {
        started = false;
    }
    KIT_GUARD(self);
    _recStarting = false;
    if (!started) {
        _snack(tl("需要麦克风权限才能发语音"));
        co_return;
    }
    _recording = true;
    _recSeconds = 0;
    rebuildInputBar();
    _recTimer = kit::Clock::I().periodic(kTickMs, [this] {
        ++_recSeconds;
        rebuildInputBar();
        if (_recSeconds >= kMaxSeconds) kit::launch(_recEnd(), "recording limit");
    });
}

kit::Task<> ChatPage::_recEnd(bool cancel) {
    if (!_recording || !_recorder) co_return;
    QPointer<ChatPage> self(this);
    _recTimer.reset();
    // Cleared before the first await, so a second tap or tick during the stop returns at the top.
    _recording = false;
    rebuildInputBar();
    std::optional<VoiceClip> clip;
    try {
        auto stopping = _recorder->stop(cancel);
        clip = co_await std::move(stopping);
    } catch (...) {
        clip.reset();
    }
    KIT_GUARD(self);
    if (!clip) co_return;
    const SendTarget to = _sendTarget();
    Message sent;
    try {
        auto sending =
            ImService::I().sendVoice(clip->path, clip->sec, to.groupID, to.groupName, to.userID);
        sent = co_await std::move(sending);
    } catch (...) {
        KIT_GUARD(self);
        _snack(tl("发送失败，请稍后再试"));
        co_return;
    }
    KIT_GUARD(self);
    _landSent(sent);
}

} // namespace sarn
