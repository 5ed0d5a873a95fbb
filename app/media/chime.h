#pragma once

#include "kit/task.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace platform {
class AudioPlayer;
}

namespace sarn {

// Plays the message sound: the chosen one at most once per 1.5 s, any one at once as a preview.
// Failures only print "chime failed: " and the error.
class Chime {
public:
    static constexpr std::int64_t kMinGapMs = 1500;
    static constexpr const char *kPlayerId = "sarn_chime";

    // The chosen sound, unless one was accepted less than 1.5 s ago.
    static kit::Task<> play();
    // The sound `SoundPrefs::byId(id)` at once, without touching the 1.5 s gap.
    static kit::Task<> preview(QString id);

    // Drops the player and the gap. Only tests call this.
    static void resetForTest();

private:
    static void _play(const QString &asset);

    static platform::AudioPlayer *player();
    // Monotonic time of the last accepted `play`, immune to changes of the wall clock.
    static std::optional<std::int64_t> _last;
    static bool _configured;
};

} // namespace sarn
