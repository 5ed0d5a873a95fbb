/*
 * Carries audio requests to the native side over one method channel and brings native state back.
 * Out-calls go through Native, whose first use opens the channel and installs the handler;
 * in-calls update the AudioManager and BroadcastManager singletons, which pass the change to their
 * listeners. Two free functions wrap the out-calls for tracks: they catch the channel's
 * PlatformException and throw an audio-engine, processing or track error instead. The platform
 * tests let callers decide whether such a native step applies.
 */
#include "roomwire/src/track/audio_management.h"

#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/support/test_mode.h"

#include <QString>

namespace roomwire {

namespace {

// An absent text and a blank one both come out empty, so callers need one test to choose their
// fallback.
std::string trimmed(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s).trimmed().toStdString() : std::string();
}

std::string defaultMessage(AudioProcessingFailureReason reason) {
    switch (reason) {
    case AudioProcessingFailureReason::invalidCombination:
        return "The requested audio processing mode combination is invalid.";
    case AudioProcessingFailureReason::platformUnavailable:
        return "Audio processing options are unavailable on this platform or device.";
    case AudioProcessingFailureReason::applyFailed:
        return "The native WebRTC audio processing module could not apply the requested options.";
    // Leaves the switch for the shared return below, which also covers a value outside the
    // enumerators.
    case AudioProcessingFailureReason::unknown:
        break;
    }
    return "Audio processing options failed for an unknown reason.";
}

std::string reasonName(AudioProcessingFailureReason reason) {
    switch (reason) {
    case AudioProcessingFailureReason::invalidCombination:
        return "invalidCombination";
    case AudioProcessingFailureReason::platformUnavailable:
        return "platformUnavailable";
    case AudioProcessingFailureReason::applyFailed:
        return "applyFailed";
    case AudioProcessingFailureReason::unknown:
        break;
    }
    return "unknown";
}

// Holds the process's one channel. Keeping it apart from channel() lets channelCreated() look
// without creating it.
std::unique_ptr<kit::MethodChannel> &channelSlot() {
    static std::unique_ptr<kit::MethodChannel> slot;
    return slot;
}

bool unimplemented(const kit::PlatformException &e) { return e.code() == "Unimplemented"; }

} // namespace

// A build that is neither Windows nor macOS answers linux, so iOS and android are not results of
// this function and rwPlatformIsMobile() is false.
PlatformType rwPlatform() {
#if defined(Q_OS_WIN)
    return PlatformType::windows;
#elif defined(Q_OS_MACOS)
    return PlatformType::macOS;
#else
    return PlatformType::linux;
#endif
}

bool rwPlatformIsMobile() {
    return rwPlatform() == PlatformType::iOS || rwPlatform() == PlatformType::android;
}

bool rwPlatformIsApple() {
    return rwPlatform() == PlatformType::iOS || rwPlatform() == PlatformType::macOS;
}

// macOS passes this test and rwPlatformIsApple() as well, so the two must not be treated as
// opposites.
bool rwPlatformIsDesktop() {
    const auto p = rwPlatform();
    return p == PlatformType::macOS || p == PlatformType::windows || p == PlatformType::linux;
}

// Test mode turns the native start off even on a platform that has one. Of the values rwPlatform()
// returns, macOS is the one that can pass.
bool rwPlatformSupportsExplicitAudioRecordingStart() {
    const auto p = rwPlatform();
    return !rwPlatformIsTestImplementation() &&
           (p == PlatformType::iOS || p == PlatformType::macOS || p == PlatformType::android);
}

std::string AudioEngineState::toString() const {
    return std::string("AudioEngineState(isPlayoutEnabled: ") +
           (isPlayoutEnabled ? "true" : "false") +
           ", isRecordingEnabled: " + (isRecordingEnabled ? "true" : "false") + ")";
}

AudioManager &AudioManager::I() {
    static AudioManager manager;
    return manager;
}

void AudioManager::handleAudioEngineState(bool playout, bool recording) {
    // Repeated native reports stop here: after (true, false), a second (true, false) adds nothing,
    // while (true, true) does.
    if (_state.isPlayoutEnabled == playout && _state.isRecordingEnabled == recording) return;
    // Stored before it is added to the stream, so a listener that reads audioEngineState() finds
    // the new state.
    _state = {playout, recording};
    _changes.add(_state);
}

kit::Task<> AudioManager::applyOptionsForConnect() {
    // The session configuration and the engine's session mode exist only on Apple and Android
    // platforms.
    co_return;
}

kit::Task<> NativeAudioManagement::start() {
    kit::Task<> applied = AudioManager::I().applyOptionsForConnect();
    co_await std::move(applied);
}

BroadcastManager &BroadcastManager::I() {
    static BroadcastManager manager;
    return manager;
}

// Notifies on each call, even when the value is unchanged, unlike the audio-engine state.
void BroadcastManager::broadcastStateChanged(bool broadcasting) {
    _broadcasting = broadcasting;
    notifyListeners();
}

AudioProcessingOptions AudioProcessingOptions::fromCaptureOptions(const AudioCaptureOptions &o) {
    // Filled by position, so this order must match the field order of AudioProcessingOptions. Two
    // swapped switches would still compile and silently exchange their effects.
    return {o.echoCancellation,    o.noiseSuppression,     o.autoGainControl,
            o.highPassFilter,      o.echoCancellationMode, o.noiseSuppressionMode,
            o.autoGainControlMode, o.highPassFilterMode};
}

kit::Value AudioProcessingOptions::toMap() const {
    return {{"echoCancellation", echoCancellation}, {"noiseSuppression", noiseSuppression},
            {"autoGainControl", autoGainControl},   {"highPassFilter", highPassFilter},
            {"echoCancellationMode", "auto"},       {"noiseSuppressionMode", "auto"},
            {"autoGainControlMode", "auto"},        {"highPassFilterMode", "auto"}};
}

// The message is trimmed before it is judged: "  " gives the reason's fixed text, and " busy " is
// kept as "busy".
AudioProcessingException::AudioProcessingException(AudioProcessingFailureReason reason,
                                                   const std::string &message)
    : kit::Exception(trimmed(message).empty() ? defaultMessage(reason) : trimmed(message)),
      _reason(reason) {}

std::string AudioProcessingException::toString() const {
    return "AudioProcessingException(" + reasonName(_reason) + "): " + message();
}

// Matches exact, case-sensitive codes. "rejectedPlatformUnavailable" is also the code that
// Native::startLocalRecording throws itself, so the two spellings must stay equal.
AudioProcessingFailureReason AudioProcessingException::reasonForCode(const std::string &code) {
    if (code == "rejectedInvalidCombination")
        return AudioProcessingFailureReason::invalidCombination;
    if (code == "rejectedPlatformUnavailable")
        return AudioProcessingFailureReason::platformUnavailable;
    if (code == "applyFailed") return AudioProcessingFailureReason::applyFailed;
    return AudioProcessingFailureReason::unknown;
}

// The handler is installed before the channel is handed out, so it is in place when the first
// out-call is made. Until that call there is no channel here to receive in-calls.
kit::MethodChannel &Native::channel() {
    auto &slot = channelSlot();
    if (!slot) {
        slot = std::make_unique<kit::MethodChannel>("roomwire");
        slot->setMethodCallHandler(&Native::handleMethodCall);
    }
    return *slot;
}

bool Native::channelCreated() { return channelSlot() != nullptr; }

kit::Task<> Native::ensureMicrophoneAccess() {
    try {
        kit::Task<kit::Value> call =
            channel().invokeMethod("ensureMicrophoneAccess", kit::Value::object());
        co_await std::move(call);
    } catch (const kit::MissingPluginException &) {
    } catch (const kit::PlatformException &e) {
        // Other platform errors go on to ensureMicrophoneAccessForCapture, which turns them into
        // the room client's errors.
        if (!unimplemented(e)) throw;
    }
}

kit::Task<> Native::startLocalRecording(kit::Value processingOptions) {
    // Both ways of lacking a native implementation set this flag, so they end in one error after
    // the handlers. Unlike the microphone check, a missing implementation is a failure here,
    // because the requested processing would not be applied.
    bool unavailable = false;
    try {
        kit::Task<kit::Value> call =
            channel().invokeMethod("startLocalRecording", std::move(processingOptions));
        co_await std::move(call);
    } catch (const kit::MissingPluginException &) {
        unavailable = true;
    } catch (const kit::PlatformException &e) {
        if (!unimplemented(e)) throw;
        unavailable = true;
    }
    if (unavailable)
        throw kit::PlatformException("rejectedPlatformUnavailable",
                                     "Audio processing options are unavailable on this platform.");
}

// Each path replies with an empty value, so bad arguments and unknown methods are at most logged
// and do not fail the native caller. The call is taken by value and so lives in the coroutine's
// own frame.
kit::Task<kit::Value> Native::handleMethodCall(kit::MethodCall call) {
    if (call.method == "broadcastStateChanged") {
        if (call.arguments.is_boolean())
            BroadcastManager::I().broadcastStateChanged(call.arguments.get<bool>());
        else
            logger().warning("broadcastStateChanged did not receive bool");
        co_return kit::Value();
    }
    if (call.method == "onAudioEngineState") {
        if (call.arguments.is_object()) {
            // A missing key or a value that is not a boolean counts as false: {"isPlayoutEnabled":
            // true} reports playout on and recording off.
            const auto isTrue = [&](const char *key) {
                auto it = call.arguments.find(key);
                return it != call.arguments.end() && it->is_boolean() && it->get<bool>();
            };
            AudioManager::I().handleAudioEngineState(isTrue("isPlayoutEnabled"),
                                                     isTrue("isRecordingEnabled"));
        }
        co_return kit::Value();
    }
    logger().warning("Method " + call.method + " is not implemented.");
    co_return kit::Value();
}

// Tries the audio-engine mapping first and falls back to AudioProcessingException. For example, a
// missing plugin arrives as "rejectedPlatformUnavailable"; if audioEngineExceptionFrom returns
// null for it, the caller gets the reason platformUnavailable with the native message.
kit::Task<> startLocalRecordingFor(const AudioCaptureOptions &options) {
    // Awaited outside the try block, so an error from the session step would reach the caller
    // unmapped.
    kit::Task<> session = AudioManager::I().applyOptionsForConnect();
    co_await std::move(session);
    std::exception_ptr mapped;
    try {
        kit::Task<> started = Native::startLocalRecording(
            AudioProcessingOptions::fromCaptureOptions(options).toMap());
        co_await std::move(started);
    } catch (const kit::PlatformException &e) {
        mapped = audioEngineExceptionFrom(e);
        if (!mapped)
            mapped = std::make_exception_ptr(
                AudioProcessingException(AudioProcessingException::reasonForCode(e.code()),
                                         e.platformMessage().value_or("")));
    }
    if (mapped) std::rethrow_exception(mapped);
}

kit::Task<> ensureMicrophoneAccessForCapture() {
    std::exception_ptr mapped;
    try {
        kit::Task<> access = Native::ensureMicrophoneAccess();
        co_await std::move(access);
    } catch (const kit::PlatformException &e) {
        mapped = audioEngineExceptionFrom(e);
        // The fallback keeps the native text if there is any: " denied " becomes a
        // TrackCreateException saying "denied", and an absent or blank text gives the fixed
        // sentence.
        if (!mapped) {
            const auto text = trimmed(e.platformMessage());
            mapped = std::make_exception_ptr(
                TrackCreateException(text.empty() ? "Microphone permission is not granted" : text));
        }
    }
    if (mapped) std::rethrow_exception(mapped);
}

} // namespace roomwire
