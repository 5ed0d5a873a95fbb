#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/change_notifier.h"
#include "kit/task.h"

#include <QString>

#include <memory>
#include <optional>

namespace platform {
class AudioPlayer;
}

namespace sarn {

// Plays voice messages, one at a time, for the whole process.
class VoicePlayer {
public:
    // The one instance, created on first use.
    static VoicePlayer &I();

    ~VoicePlayer();

    // The clientMsgID of the message playing; none while nothing plays.
    kit::ValueNotifier<std::optional<QString>> playing;

    // Plays the voice message, or stops it when it is the one playing.
    kit::Task<> toggle(chatcore::Message message);
    kit::Task<> stop();

private:
    friend class Services;
    VoicePlayer();
    void clear();

    std::unique_ptr<platform::AudioPlayer> _player;
};

} // namespace sarn
