#pragma once

#include "kit/task.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// What a recording is encoded as. The file is always AAC-LC in an MP4 (".m4a") container.
struct RecordConfig {
    int bitRate = 64'000;    // bit/s
    int sampleRate = 44'100; // Hz
    int channels = 1;
};

// Records sound from the microphone into a file, one recording at a time.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;

    // Whether the app may record. Desktop systems ask no permission of their own here, so this
    // is whether a sound source exists at all.
    virtual kit::Task<bool> hasPermission() = 0;
    // Starts recording into `path` (replaced when it exists) and ends once sound flows. Fails
    // with kit::Exception when the pipeline cannot be built or started.
    virtual kit::Task<> start(QString path, RecordConfig config) = 0;
    // Ends the recording and finishes the file. Ends with its path, or none when nothing was
    // being recorded.
    virtual kit::Task<std::optional<QString>> stop() = 0;
    virtual bool isRecording() const = 0;
    // Releases the device; a recording still running is dropped unfinished.
    virtual void dispose() = 0;
};

// The recorder on a GStreamer pipeline: source, audioconvert, audioresample, voaacenc, mp4mux,
// filesink. The source is the sound server's (pulsesrc, else autoaudiosrc), or a test tone.
class GstAudioRecorder : public QObject, public AudioRecorder {
public:
    enum class Source {
        device,
        // A live 440 Hz tone: for tests and machines without a sound device.
        testTone,
        // kTestClipMs of a 440 Hz tone, produced as fast as the pipeline takes it (not live):
        // the recording holds exactly that much sound whatever the machine's load, and the
        // stream ends by itself after it.
        testClip,
    };
    static constexpr std::int64_t kTestClipMs = 3'000;

    // The source of new recorders: the test tone when set so, or (in a build with tests) when the
    // environment variable SARN_AUDIO_SOURCE is "test"; the device otherwise.
    static Source defaultSource();
    static void setDefaultSource(std::optional<Source> source);

    explicit GstAudioRecorder(std::optional<Source> source = std::nullopt);
    ~GstAudioRecorder() override;

    kit::Task<bool> hasPermission() override;
    kit::Task<> start(QString path, RecordConfig config) override;
    kit::Task<std::optional<QString>> stop() override;
    bool isRecording() const override { return _pipeline != nullptr; }
    void dispose() override;

private:
    friend struct GstRecorderBus;
    enum class Event { started, ended, failed };
    void onBusEvent(std::uint64_t pipeline, Event event, const QString &error);
    void teardown();

    Source _source;
    void *_pipeline = nullptr; // GstElement*, owned
    // Counts pipelines, so that late events of an earlier one are told apart and dropped.
    std::uint64_t _generation = 0;
    QString _path;
    // The error that stopped the pipeline while it recorded, if any.
    std::optional<QString> _failure;
    std::optional<kit::Completer<>> _started;
    std::optional<kit::Completer<>> _ended;
    // The pipeline reached its end of stream (a source of fixed length ends by itself).
    bool _sawEnd = false;
    // Cleared on destruction; coroutines of this recorder check it after every wait.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// A new recorder of the kind the app uses.
std::unique_ptr<AudioRecorder> createAudioRecorder();

} // namespace platform
