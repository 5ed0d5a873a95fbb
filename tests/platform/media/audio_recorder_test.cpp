#include "platform/media/audio_recorder.h"

#include "testing/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::GstAudioRecorder;
using testing_support::runTask;

namespace {

TEST(AudioRecorder, SourceSettingFollowsTheOverrideThenTheEnvironment) {
    GstAudioRecorder::setDefaultSource(std::nullopt);
    qunsetenv("SARN_AUDIO_SOURCE");
    EXPECT_EQ(GstAudioRecorder::defaultSource(), GstAudioRecorder::Source::device);
    qputenv("SARN_AUDIO_SOURCE", "test");
    EXPECT_EQ(GstAudioRecorder::defaultSource(), GstAudioRecorder::Source::testTone);
    GstAudioRecorder::setDefaultSource(GstAudioRecorder::Source::device);
    EXPECT_EQ(GstAudioRecorder::defaultSource(), GstAudioRecorder::Source::device);
    GstAudioRecorder::setDefaultSource(std::nullopt);
    qunsetenv("SARN_AUDIO_SOURCE");
}

TEST(AudioRecorder, ShortRecordingIsAFinishedMp4File) {
    QTemporaryDir dir;
    GstAudioRecorder recorder(GstAudioRecorder::Source::testTone);
    EXPECT_TRUE(runTask(recorder.hasPermission()));
    EXPECT_EQ(runTask(recorder.stop()), std::nullopt) << "nothing was being recorded";

    const QString path = dir.filePath("a.m4a");
    runTask(recorder.start(path, {}));
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_THROW(runTask(recorder.start(dir.filePath("b.m4a"), {})), kit::StateError);
    const auto done = runTask(recorder.stop());
    EXPECT_EQ(done, path);
    EXPECT_FALSE(recorder.isRecording());

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.mid(4, 4), "ftyp");
    // The index the muxer writes at the end of stream: without it no player can read the file.
    EXPECT_TRUE(bytes.contains("moov"));
}

TEST(AudioRecorder, UnwritableTargetFailsTheStart) {
    GstAudioRecorder recorder(GstAudioRecorder::Source::testTone);
    EXPECT_THROW(runTask(recorder.start("/nonexistent-folder/x/a.m4a", {})), kit::Exception);
    EXPECT_FALSE(recorder.isRecording());
    // The recorder can be used again after the failure.
    QTemporaryDir dir;
    runTask(recorder.start(dir.filePath("ok.m4a"), {}));
    EXPECT_TRUE(runTask(recorder.stop()).has_value());
}

TEST(AudioRecorder, DisposeDropsARunningRecording) {
    QTemporaryDir dir;
    auto recorder = std::make_unique<GstAudioRecorder>(GstAudioRecorder::Source::testTone);
    runTask(recorder->start(dir.filePath("a.m4a"), {}));
    recorder->dispose();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(runTask(recorder->stop()), std::nullopt);
    recorder.reset();
}

} // namespace

// GLib drops its first quark table when it grows (by design, for lock-free readers); that block
// was allocated in GLib's library constructor. Full unwinding lets the narrow _dl_init
// suppression in testing/lsan.supp see that frame.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
