/*
 * Runs one recording from permission check to finished clip. start() picks a temporary path,
 * starts the recorder and sets a limit timer; stop() ends the recorder, or waits for the end the
 * timer already began, then hands over the file or deletes it. The coroutines share _alive, which
 * they copy and test after waiting, because the object may be destroyed meanwhile.
 */
#include "app/media/voice_recorder.h"

#include "app/media/temp_name.h"
#include "platform/media/audio_recorder.h"
#include "platform/paths.h"

#include <QFile>

namespace sarn {

namespace {

platform::RecordConfig voiceConfig() {
    platform::RecordConfig c;
    c.bitRate = 64'000;
    c.sampleRate = 44'100;
    c.channels = 1;
    return c;
}

kit::Task<std::optional<QString>> stopQuietly(platform::AudioRecorder *recorder,
                                              std::shared_ptr<bool> alive) {
    std::optional<QString> path;
    try {
        auto t = recorder->stop();
        path = co_await std::move(t);
    } catch (const std::exception &) {
        // The caller falls back to the path it started with.
    }
    if (!*alive) co_return std::nullopt;
    co_return path;
}

} // namespace

VoiceRecorder::VoiceRecorder(std::unique_ptr<platform::AudioRecorder> recorder)
    : _recorder(recorder ? std::move(recorder) : platform::createAudioRecorder()) {}

// The flag falls first, so a coroutine resumed later leaves without touching members.
VoiceRecorder::~VoiceRecorder() {
    *_alive = false;
    _limit.reset();
    _recorder->dispose();
}

kit::Task<bool> VoiceRecorder::start() {
    auto alive = _alive;
    auto p = _recorder->hasPermission();
    const bool allowed = co_await std::move(p);
    if (!*alive || !allowed) co_return false;

    const QString path = uniqueTempPath(QStringLiteral("voice_"), QStringLiteral(".m4a"));
    _path = path;
    _endedAt.reset();
    _ending = {};
    auto s = _recorder->start(path, voiceConfig());
    co_await std::move(s);
    if (!*alive) co_return false;

    // Taken after the recorder has started, so the permission wait does not count, and a failed
    // start leaves isRecording() false.
    _startedAt = kit::Clock::I().monotonic();
    _limit = kit::Clock::I().oneShot(kMaxMs, [this] {
        _limit.reset();
        _endedAt = kit::Clock::I().monotonic();
        // Kept so that stop() awaits this same ending instead of ending the recorder twice.
        _ending = kit::SharedFuture<std::optional<QString>>(endRecorder());
        if (onLimit) onLimit();
    });
    co_return true;
}

kit::Task<std::optional<QString>> VoiceRecorder::endRecorder() {
    return stopQuietly(_recorder.get(), _alive);
}

kit::Task<std::optional<VoiceClip>> VoiceRecorder::stop(bool cancel) {
    auto alive = _alive;
    // State is taken and cleared before the first wait: isRecording() turns false at once and the
    // limit cannot fire during the stop.
    const std::optional<std::int64_t> startedAt = _startedAt;
    _startedAt.reset();
    _limit.reset();
    const std::int64_t endedAt = _endedAt.value_or(kit::Clock::I().monotonic());
    _endedAt.reset();

    std::optional<QString> answered;
    if (_ending.valid()) {
        auto ending = std::exchange(_ending, {});
        auto t = ending.get();
        answered = co_await std::move(t);
    } else {
        auto t = endRecorder();
        answered = co_await std::move(t);
    }
    if (!*alive) co_return std::nullopt;

    // The file is handed over (or deleted) once: a later stop must not touch a clip already
    // given to the caller.
    const QString path = answered.value_or(_path);
    _path.clear();

    if (!cancel && startedAt && !path.isEmpty()) {
        const std::int64_t elapsed = endedAt - *startedAt;
        if (elapsed >= kMinMs) {
            // Rounds up to whole seconds: 600 ms gives 1, 1001 ms gives 2, and a late timer at
            // 60050 ms gives 61, clamped to 60.
            const std::int64_t sec = std::clamp<std::int64_t>((elapsed + 999) / 1000, 1, 60);
            co_return VoiceClip{path, int(sec)};
        }
    }
    if (!path.isEmpty()) QFile::remove(path);
    co_return std::nullopt;
}

kit::Task<> VoiceRecorder::dispose() {
    _limit.reset();
    _startedAt.reset();
    _recorder->dispose();
    co_return;
}

} // namespace sarn
