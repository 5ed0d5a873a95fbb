#pragma once

#include "kit/clock.h"
#include "kit/task.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class AudioRecorder;
}

namespace sarn {

// A finished recording: the file and its length in whole seconds, 1 to 60.
struct VoiceClip {
    QString path;
    int sec = 0;
    bool operator==(const VoiceClip &) const = default;
};

// Records one voice message at a time to an AAC-LC ".m4a" file in the temporary folder.
class VoiceRecorder {
public:
    // Shorter recordings are dropped.
    static constexpr std::int64_t kMinMs = 600;
    // A recording ends by itself after this long.
    static constexpr std::int64_t kMaxMs = 60'000;

    // Without a recorder, the platform's is used.
    explicit VoiceRecorder(std::unique_ptr<platform::AudioRecorder> recorder = nullptr);
    ~VoiceRecorder();
    VoiceRecorder(const VoiceRecorder &) = delete;
    VoiceRecorder &operator=(const VoiceRecorder &) = delete;

    // True once recording has begun; false without a sound source. A failure of the recorder
    // itself is passed on.
    kit::Task<bool> start();
    // The recording to send, or none when it was cancelled, too short, or never started; the
    // file of a recording that is not sent is deleted.
    kit::Task<std::optional<VoiceClip>> stop(bool cancel);
    kit::Task<> dispose();

    bool isRecording() const { return _startedAt.has_value(); }
    // The file of the current or last recording.
    const QString &path() const { return _path; }
    // Called when a recording reached kMaxMs and the recorder ended it; `stop` then answers it.
    std::function<void()> onLimit;

private:
    kit::Task<std::optional<QString>> endRecorder();

    std::unique_ptr<platform::AudioRecorder> _recorder;
    QString _path;
    // kit::Clock::monotonic() at the start of the current recording.
    std::optional<std::int64_t> _startedAt;
    // When the recorder was ended by the limit, the time it ended.
    std::optional<std::int64_t> _endedAt;
    kit::TimerPtr _limit;
    kit::SharedFuture<std::optional<QString>> _ending;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace sarn
