#pragma once

#include "kit/change_notifier.h"
#include "kit/errors.h"
#include "kit/method_channel.h"
#include "kit/stream.h"
#include "roomwire/src/track/options.h"

#include <memory>
#include <string>

// The native side of the room client's audio: the platform tests that decide whether a native
// step runs, the "roomwire" method channel, the audio-engine state and the processing errors. On
// desktop platforms every native step is skipped and the channel is never opened.
namespace roomwire {

enum class PlatformType { windows, macOS, linux, android, iOS };

// Fixed when the application is built.
PlatformType rwPlatform();
bool rwPlatformIsMobile();
bool rwPlatformIsApple();
bool rwPlatformIsDesktop();
bool rwPlatformSupportsExplicitAudioRecordingStart();

struct AudioEngineState {
    bool isPlayoutEnabled = false;
    bool isRecordingEnabled = false;
    bool operator==(const AudioEngineState &) const = default;
    std::string toString() const;
};

enum class AudioSessionManagementMode { automatic };

// The audio-session settings and the native audio engine's state, one per process.
class AudioManager {
public:
    static AudioManager &I();

    AudioSessionManagementMode sessionManagementMode() const { return _mode; }
    const AudioEngineState &audioEngineState() const { return _state; }
    kit::Stream<AudioEngineState> &audioEngineStateChanges() { return _changes; }

    // Adds a state to the stream only when it differs from the current one.
    void handleAudioEngineState(bool playout, bool recording);
    // The session settings for a connect; no step applies on a desktop platform.
    kit::Task<> applyOptionsForConnect();

private:
    AudioSessionManagementMode _mode = AudioSessionManagementMode::automatic;
    AudioEngineState _state;
    kit::Stream<AudioEngineState> _changes;
};

struct NativeAudioManagement {
    // The room's connect step.
    static kit::Task<> start();
};

// The system screen-broadcast state, false at start.
class BroadcastManager : public kit::ChangeNotifier {
public:
    static BroadcastManager &I();
    bool isBroadcasting() const { return _broadcasting; }
    void broadcastStateChanged(bool broadcasting);

private:
    bool _broadcasting = false;
};

struct AudioProcessingOptions {
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
    bool highPassFilter = false;
    AudioProcessingMode echoCancellationMode = AudioProcessingMode::automatic;
    AudioProcessingMode noiseSuppressionMode = AudioProcessingMode::automatic;
    AudioProcessingMode autoGainControlMode = AudioProcessingMode::automatic;
    AudioProcessingMode highPassFilterMode = AudioProcessingMode::automatic;

    static AudioProcessingOptions fromCaptureOptions(const AudioCaptureOptions &options);
    kit::Value toMap() const;
};

enum class AudioProcessingFailureReason {
    invalidCombination,
    platformUnavailable,
    applyFailed,
    unknown
};

class AudioProcessingException : public kit::Exception {
public:
    // A blank message is replaced by the reason's fixed one.
    AudioProcessingException(AudioProcessingFailureReason reason, const std::string &message);
    AudioProcessingFailureReason reason() const { return _reason; }
    std::string typeName() const override { return "AudioProcessingException"; }
    // "AudioProcessingException(<reason>): <message>"
    std::string toString() const override;
    // The reason for a native error code.
    static AudioProcessingFailureReason reasonForCode(const std::string &code);

private:
    AudioProcessingFailureReason _reason;
};

// The out-calls and the in-call handler of the "roomwire" channel.
class Native {
public:
    // Created, with its in-call handler, on the first out-call.
    static kit::MethodChannel &channel();
    static bool channelCreated();
    // A missing native side or "Unimplemented" counts as granted.
    static kit::Task<> ensureMicrophoneAccess();
    // A missing native side or "Unimplemented" becomes "rejectedPlatformUnavailable".
    static kit::Task<> startLocalRecording(kit::Value processingOptions);
    static kit::Task<kit::Value> handleMethodCall(kit::MethodCall call);
};

// The recording start of a microphone track: native errors become the room client's errors.
kit::Task<> startLocalRecordingFor(const AudioCaptureOptions &options);
// The microphone access check of a capture: errors become TrackCreateException or
// AudioSessionException.
kit::Task<> ensureMicrophoneAccessForCapture();

} // namespace roomwire
