/*
 * Plays short sounds through one shared player that is created and configured on first use. `play`
 * applies the minimum gap and looks up the chosen sound, `preview` looks one up by id, and both
 * end in `_play`. Player, gap and configured flag are process-wide state without a lock.
 */
#include "app/media/chime.h"

#include "app/stores/sound_prefs.h"
#include "kit/clock.h"
#include "platform/media/audio_player.h"

#include <QDebug>

#include <memory>

namespace sarn {

std::optional<std::int64_t> Chime::_last;
bool Chime::_configured = false;

namespace {
std::unique_ptr<platform::AudioPlayer> &playerSlot() {
    static std::unique_ptr<platform::AudioPlayer> p;
    return p;
}

void fail(const QString &error) { qDebug().noquote() << "chime failed: " + error; }
} // namespace

platform::AudioPlayer *Chime::player() {
    if (!playerSlot()) {
        playerSlot() = platform::AudioPlayer::create(QString::fromLatin1(kPlayerId));
        // Decoding failures arrive after `play` has returned.
        playerSlot()->setListener({.onError = [](const QString &e) { fail(e); }});
    }
    return playerSlot().get();
}

kit::Task<> Chime::play() {
    const std::int64_t now = kit::Clock::I().monotonic();
    // A dropped call leaves `_last` alone, so steady calls cannot silence the sound for good.
    // After one accepted at 10000, a call at 11499 is dropped and one at 11500 plays.
    if (_last && now - *_last < kMinGapMs) co_return;
    _last = now;
    _play(SoundPrefs::I().current().asset());
}

kit::Task<> Chime::preview(QString id) {
    _play(SoundPrefs::byId(id).asset());
    co_return;
}

void Chime::_play(const QString &asset) {
    platform::AudioPlayer *p = player();
    if (!_configured) {
        // Mix with other sound, ignore silent mode, no wake lock, keep the source loaded.
        const QString error = p->configure(platform::AudioSettings{.mixWithOthers = true,
                                                                   .respectSilence = false,
                                                                   .stayAwake = false,
                                                                   .keepLoaded = true});
        // The flag stays false here, so the next call configures again before playing.
        if (!error.isEmpty()) {
            fail(error);
            return;
        }
        _configured = true;
    }
    // A preview can arrive while an earlier sound is still running.
    p->stop();
    const QString error = p->play(platform::AudioSource::asset(asset));
    if (!error.isEmpty()) fail(error);
}

void Chime::resetForTest() {
    playerSlot().reset();
    _last.reset();
    _configured = false;
}

} // namespace sarn
