// The audio management on a desktop platform: no native step runs and the channel is never
// opened; the in-call handler, the engine state stream and the processing errors.

#include "roomwire/src/track/audio_management.h"

#include "tests/roomwire/track/track_fixture.h"

using namespace roomwire;
using testing_support::FakeClock;

namespace {

// Reuses the track fixture for the rtc object, the log capture and the run and publish helpers.
class AudioManagementTest : public TrackFixture {};

TEST_F(AudioManagementTest, DesktopSkipsEveryNativeStep) {
    EXPECT_TRUE(rwPlatformIsDesktop());
    EXPECT_FALSE(rwPlatformIsMobile());
    EXPECT_FALSE(rwPlatformIsApple());
    EXPECT_FALSE(rwPlatformSupportsExplicitAudioRecordingStart());

    // Takes a microphone track through create, publish and start before starting audio management
    // by hand, so each step that could call native code has had its chance when the channel is
    // checked.
    auto mic = run(LocalAudioTrack::create(rtc));
    publish(*mic);
    ASSERT_TRUE(run(mic->start()));
    run(NativeAudioManagement::start());
    EXPECT_FALSE(Native::channelCreated()) << "no call on the roomwire channel";
}

TEST_F(AudioManagementTest, EngineStateAddsOnlyChanges) {
    auto &manager = AudioManager::I();
    std::vector<AudioEngineState> seen;
    auto sub = manager.audioEngineStateChanges().listen(
        [&](const AudioEngineState &s) { seen.push_back(s); });
    // The manager is shared by the whole process and may hold a state from an earlier test.
    // Negating its current value makes the first message below a real change.
    const bool playout = !manager.audioEngineState().isPlayoutEnabled;
    const kit::Value args = {{"isPlayoutEnabled", playout}, {"isRecordingEnabled", false}};
    // The same arguments are sent twice: the first call changes the state and adds an event, the
    // repeat equals the stored state and adds none.
    run(Native::handleMethodCall({"onAudioEngineState", args}));
    run(Native::handleMethodCall({"onAudioEngineState", args}));
    // Arguments that are not a map must be ignored without adding an event or failing the call.
    run(Native::handleMethodCall({"onAudioEngineState", "not a map"}));
    FakeClock::flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (AudioEngineState{playout, false}));
    EXPECT_EQ(AudioEngineState({true, false}).toString(),
              "AudioEngineState(isPlayoutEnabled: true, isRecordingEnabled: false)");
}

TEST_F(AudioManagementTest, InCallHandlerWarnsOnWhatItCannotUse) {
    int notified = 0;
    BroadcastManager::I().addListener([&] { ++notified; });
    // A string is no bool, so this logs a warning and changes nothing. The next call carries a
    // real bool and accounts for the single notification.
    run(Native::handleMethodCall({"broadcastStateChanged", "yes"}));
    run(Native::handleMethodCall({"broadcastStateChanged", true}));
    // An unknown method still completes, with a null result and a warning, so the calling side
    // gets an answer instead of an error.
    EXPECT_EQ(run(Native::handleMethodCall({"somethingElse", nullptr})), nullptr);
    FakeClock::flush();
    EXPECT_EQ(log.messages(Level::WARNING),
              (std::vector<std::string>{"broadcastStateChanged did not receive bool",
                                        "Method somethingElse is not implemented."}));
    EXPECT_TRUE(BroadcastManager::I().isBroadcasting());
    EXPECT_EQ(notified, 1);
    BroadcastManager::I().broadcastStateChanged(false);
}

TEST_F(AudioManagementTest, ProcessingOptionsAndErrors) {
    // Compares the dumped text, so key names, default values and key order are all fixed by this
    // check.
    EXPECT_EQ(
        AudioProcessingOptions::fromCaptureOptions(AudioCaptureOptions()).toMap().dump(),
        R"({"echoCancellation":true,"noiseSuppression":true,"autoGainControl":true,)"
        R"("highPassFilter":false,"echoCancellationMode":"auto","noiseSuppressionMode":"auto",)"
        R"("autoGainControlMode":"auto","highPassFilterMode":"auto"})");
    struct Case {
        std::string code, message, text;
    };
    // A blank message is replaced by the default sentence for the reason, and " no dsp " is
    // trimmed to "no dsp". The printed reason is not the incoming code: rejectedInvalidCombination
    // becomes invalidCombination, and an unrecognised code becomes unknown.
    const std::vector<Case> cases = {
        {"applyFailed", "  ",
         "AudioProcessingException(applyFailed): The native WebRTC audio processing module could "
         "not apply the requested options."},
        {"rejectedInvalidCombination", "",
         "AudioProcessingException(invalidCombination): The requested audio processing mode "
         "combination is invalid."},
        {"rejectedPlatformUnavailable", " no dsp ",
         "AudioProcessingException(platformUnavailable): no dsp"},
        {"whatever", "",
         "AudioProcessingException(unknown): Audio processing options failed for an unknown "
         "reason."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const AudioProcessingException e(AudioProcessingException::reasonForCode(c.code),
                                         c.message);
        EXPECT_EQ(e.toString(), c.text);
    }
}

} // namespace
