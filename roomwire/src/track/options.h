#pragma once

#include "roomwire/src/track/video_parameters.h"

#include <optional>
#include <string>
#include <variant>

// Capture and publish option records of local tracks, compared by value.
namespace roomwire {

enum class CameraPosition { front, back };

struct CameraCaptureOptions {
    VideoParameters params{{1280, 720}, {30, 1700000, {}, {}}};
    CameraPosition cameraPosition = CameraPosition::front;
    bool operator==(const CameraCaptureOptions &) const = default;
};

struct ScreenShareCaptureOptions {
    VideoParameters params{{1920, 1080}, {15, 2500000, {}, {}}};
    bool captureScreenAudio = false;
    std::optional<double> maxFrameRate;
    bool operator==(const ScreenShareCaptureOptions &) const = default;
};

enum class AudioProcessingMode { automatic };

struct AudioCaptureOptions {
    bool noiseSuppression = true;
    bool echoCancellation = true;
    bool autoGainControl = true;
    bool highPassFilter = false;
    AudioProcessingMode echoCancellationMode = AudioProcessingMode::automatic;
    AudioProcessingMode noiseSuppressionMode = AudioProcessingMode::automatic;
    AudioProcessingMode autoGainControlMode = AudioProcessingMode::automatic;
    AudioProcessingMode highPassFilterMode = AudioProcessingMode::automatic;
    bool typingNoiseDetection = true;
    bool voiceIsolation = true;
    bool operator==(const AudioCaptureOptions &) const = default;
};

struct AudioPublishOptions {
    // Absent: the microphone's 48000 bps encoding.
    std::optional<int> encodingMaxBitrate;
    bool dtx = true;
    bool red = true;
    bool preConnect = false;
    bool operator==(const AudioPublishOptions &) const = default;
    std::string toString() const;
};

// The options a local track captures with; one alternative per kind of local track.
using LocalTrackOptions =
    std::variant<AudioCaptureOptions, CameraCaptureOptions, ScreenShareCaptureOptions>;

// "AudioCaptureOptions", "CameraCaptureOptions" or "ScreenShareCaptureOptions".
std::string optionsKindName(const LocalTrackOptions &options);
std::string toString(const LocalTrackOptions &options);

// The room's track defaults. The room only ever uses them as they are.
struct RoomTrackDefaults {
    CameraCaptureOptions defaultCameraCaptureOptions;
    ScreenShareCaptureOptions defaultScreenShareCaptureOptions;
    AudioCaptureOptions defaultAudioCaptureOptions;
    VideoPublishOptions defaultVideoPublishOptions;
    AudioPublishOptions defaultAudioPublishOptions;
    bool dynacast = true;
    // Returns the defaults unchanged.
    RoomTrackDefaults copyWith() const { return *this; }
};

} // namespace roomwire
