/*
 * Tests VoiceRecorder twice over: its rules on length, cancelling, the time limit and ownership of
 * the file against FakeRecorder, and its real output against GStreamer. In the first part
 * FakeClock alone decides how long a recording is, and a shared log shows which calls reached the
 * device. The last test records a clip of fixed length through the real pipeline and reads the
 * file back with discover(). A clip that is returned belongs to the caller, so the tests delete it
 * themselves.
 */
#include "app/media/voice_recorder.h"

#include "media_fixtures.h"
#include "platform/media/audio_recorder.h"
#include "platform/paths.h"
#include "testing/fake_clock.h"
#include "testing/run_task.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

using namespace sarn;
using testing_support::FakeClock;
using testing_support::runTask;

namespace {

// A recorder that writes a small file at start and records the calls.
struct FakeRecorderLog {
    // Counts starts that got past the `failStart` check, so a refused or failing start leaves it
    // unchanged.
    int starts = 0;
    // Counts only stops that ended a running recording; a stop while idle is not seen here.
    int stops = 0;
    bool permission = true;
    bool failStart = false;
    // Overwritten by each start, so a test that needs an earlier path must copy it.
    QString path;
    platform::RecordConfig config;
};

// VoiceRecorder takes ownership of this object, so the test can't read it directly; what it does
// goes to the shared log instead.
class FakeRecorder : public platform::AudioRecorder {
public:
    explicit FakeRecorder(std::shared_ptr<FakeRecorderLog> log) : _log(std::move(log)) {}
    kit::Task<bool> hasPermission() override { co_return _log->permission; }
    kit::Task<> start(QString path, platform::RecordConfig config) override {
        // Thrown before anything is counted or written, so a failing device leaves no file. In a
        // coroutine the exception reaches whoever awaits the task.
        if (_log->failStart) throw kit::Exception("device busy");
        ++_log->starts;
        _log->path = path;
        _log->config = config;
        // A real file is needed because the tests tell a kept clip from a dropped one by whether
        // it exists on disk.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("m4a");
        _recording = true;
        co_return;
    }
    kit::Task<std::optional<QString>> stop() override {
        // An idle recorder has no path to give; returning the old one would hand out an earlier
        // clip again.
        if (!_recording) co_return std::nullopt;
        ++_log->stops;
        _recording = false;
        co_return _log->path;
    }
    bool isRecording() const override { return _recording; }
    void dispose() override { _recording = false; }

private:
    std::shared_ptr<FakeRecorderLog> _log;
    bool _recording = false;
};

class VoiceRecorderTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Declared before `recorder`, whose initializer copies it: members are initialized in the
    // order of declaration.
    std::shared_ptr<FakeRecorderLog> log = std::make_shared<FakeRecorderLog>();
    VoiceRecorder recorder{std::make_unique<FakeRecorder>(log)};
};

TEST_F(VoiceRecorderTest, LengthIsRoundedUpAndShortOrCancelledRecordingsAreDeleted) {
    struct Case {
        std::int64_t ms;
        bool cancel;
        std::optional<int> sec; // none: dropped and deleted
    };
    // Below 600 ms the recording is dropped, so 599 gives nothing and 600 gives 1. From there the
    // length is rounded up to whole seconds: 1001 ms becomes 2 and 59,500 ms becomes 60.
    // Cancelling drops a recording of good length too.
    const Case cases[] = {
        {500, false, std::nullopt}, {599, false, std::nullopt}, {600, false, 1},
        {1000, false, 1},           {1001, false, 2},           {1200, false, 2},
        {59'500, false, 60},        {3000, true, std::nullopt}, {30'000, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        ASSERT_TRUE(runTask(recorder.start()));
        const QString path = log->path;
        // The name carries the time of the start, so it must be compared before the clock moves.
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith("voice_" + QString::number(clock.now())));
        EXPECT_TRUE(path.endsWith(".m4a"));
        clock.advance(c.ms);
        const auto clip = runTask(recorder.stop(c.cancel));
        if (c.sec) {
            ASSERT_TRUE(clip.has_value());
            // The clip must name the very file the device was told to write, not a copy.
            EXPECT_EQ(*clip, (VoiceClip{path, *c.sec}));
            EXPECT_TRUE(QFile::exists(path));
            QFile::remove(path);
        } else {
            EXPECT_FALSE(clip.has_value());
            // The recorder itself has to delete the dropped file; no caller learns its path.
            EXPECT_FALSE(QFile::exists(path));
        }
        clock.advance(1);
    }
    // The log keeps the configuration of the last start, here the one of the final row.
    EXPECT_EQ(log->config.bitRate, 64'000);
    EXPECT_EQ(log->config.sampleRate, 44'100);
    EXPECT_EQ(log->config.channels, 1);
}

TEST_F(VoiceRecorderTest, SixtySecondsEndTheRecordingByItself) {
    int limits = 0;
    recorder.onLimit = [&] { ++limits; };
    ASSERT_TRUE(runTask(recorder.start()));
    // One millisecond short of the limit nothing may happen yet, which pins the limit to the exact
    // value.
    clock.advance(VoiceRecorder::kMaxMs - 1);
    EXPECT_EQ(log->stops, 0);
    clock.advance(1);
    // Nobody has called stop() so far: moving the clock is enough to end the recording and to run
    // onLimit.
    EXPECT_EQ(limits, 1);
    EXPECT_EQ(log->stops, 1) << "the recorder was ended at the limit";
    // Asked for later, the clip is the 60 s that were recorded.
    clock.advance(15'000);
    const auto clip = runTask(recorder.stop(false));
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->sec, 60);
    EXPECT_TRUE(QFile::exists(clip->path));
    // The late stop() hands over the clip that was kept and does not stop the device a second
    // time.
    EXPECT_EQ(log->stops, 1);
    QFile::remove(clip->path);
}

TEST_F(VoiceRecorderTest, StopWithoutARecordingNeverTouchesAClipAlreadyHandedOut) {
    EXPECT_FALSE(runTask(recorder.stop(false)).has_value()) << "never started";
    ASSERT_TRUE(runTask(recorder.start()));
    // Two seconds are above the 600 ms minimum, so this recording is kept.
    clock.advance(2000);
    const auto clip = runTask(recorder.stop(false));
    ASSERT_TRUE(clip.has_value());
    // The screen may stop again (closing, a second release of the button): the clip being sent
    // stays.
    EXPECT_FALSE(runTask(recorder.stop(true)).has_value());
    // After the clip is handed out the recorder holds nothing, so neither kind of stop finds a
    // file to return or to delete.
    EXPECT_FALSE(runTask(recorder.stop(false)).has_value());
    EXPECT_TRUE(QFile::exists(clip->path));
    QFile::remove(clip->path);
}

TEST_F(VoiceRecorderTest, PermissionAndRecorderFailures) {
    // A refused permission is an ordinary false, and the device is never started. A device that
    // fails throws to the caller instead. Both must leave isRecording() false.
    log->permission = false;
    EXPECT_FALSE(runTask(recorder.start()));
    EXPECT_EQ(log->starts, 0);
    EXPECT_FALSE(recorder.isRecording());

    log->permission = true;
    log->failStart = true;
    EXPECT_THROW(runTask(recorder.start()), kit::Exception);
    EXPECT_FALSE(recorder.isRecording());
}

// The defaults are also what discover() returns when it can't examine the file. No video stream is
// therefore a weak sign by itself; the container and codec checks are what show that the file was
// read.
struct Probe {
    // The name of the container's caps, followed by ";" and the variant if the caps have one.
    QString container;
    std::vector<QString> audioCodecs;
    int videoStreams = 0;
    double seconds = 0;
};

// What GStreamer's discoverer finds in a file.
Probe discover(const QString &path) {
    Probe out;
    GError *error = nullptr;
    // The limit for examining a file is 5 seconds; GStreamer counts time in nanoseconds.
    GstDiscoverer *discoverer = gst_discoverer_new(5 * GST_SECOND, &error);
    if (!discoverer) {
        if (error) g_error_free(error);
        return out;
    }
    // The discoverer takes URIs, so the path is converted and encoded, which also covers blanks in
    // it.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    // An error can come together with an info object, so the two are released independently.
    if (error) g_error_free(error);
    if (info) {
        // Dividing as double keeps the fraction; integer division would turn 2.98 s into 2.
        out.seconds = double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        if (GstDiscovererStreamInfo *top = gst_discoverer_info_get_stream_info(info)) {
            if (GstCaps *caps = gst_discoverer_stream_info_get_caps(top)) {
                out.container =
                    QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
                if (const gchar *v =
                        gst_structure_get_string(gst_caps_get_structure(caps, 0), "variant"))
                    out.container += QStringLiteral(";") + QString::fromUtf8(v);
                // The caps are a reference of our own, while the structure and its strings belong
                // to them. The text is therefore copied into `out` before this release.
                gst_caps_unref(caps);
            }
            gst_discoverer_stream_info_unref(top);
        }
        GList *audio = gst_discoverer_info_get_audio_streams(info);
        for (GList *l = audio; l; l = l->next) {
            GstCaps *caps =
                gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(l->data));
            gchar *desc = gst_caps_to_string(caps);
            out.audioCodecs.push_back(QString::fromUtf8(desc));
            g_free(desc);
            gst_caps_unref(caps);
        }
        // Releases the list and the stream infos in it, so the entries must not be released in the
        // loop.
        gst_discoverer_stream_info_list_free(audio);
        GList *video = gst_discoverer_info_get_video_streams(info);
        out.videoStreams = int(g_list_length(video));
        gst_discoverer_stream_info_list_free(video);
        gst_discoverer_info_unref(info);
    }
    g_object_unref(discoverer);
    return out;
}

TEST(VoiceRecorderDevice, RecordsAnAacTrackInAnMp4FileOfTheRecordedLength) {
    // A source of fixed length (not live) and the fake clock: the file holds exactly the clip,
    // and the length the recorder reports is the clock's, however loaded the machine is.
    testing_support::FakeClock clock;
    // The setting is shared by the whole process. It is made before the recorder exists and taken
    // back once the clip is stopped.
    platform::GstAudioRecorder::setDefaultSource(platform::GstAudioRecorder::Source::testClip);
    VoiceRecorder recorder;
    ASSERT_TRUE(testing_support::runTask(recorder.start()));
    const QString path = recorder.path();
    EXPECT_TRUE(path.startsWith(platform::Paths::temporary() + QStringLiteral("/voice_")));
    // The clip has passed through once the muxer has written its index at the end of stream.
    ASSERT_TRUE(testing_support::runLoopUntil(
        [&] {
            // Opened anew at each poll, because the file is still growing while the loop runs.
            QFile f(path);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("moov");
        },
        60'000));
    // The fake clock stood still while the file was written; this one step is the whole recorded
    // length.
    clock.advance(platform::GstAudioRecorder::kTestClipMs);
    const auto clip = testing_support::runTask(recorder.stop(false));
    platform::GstAudioRecorder::setDefaultSource(std::nullopt);
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->path, path);
    EXPECT_EQ(clip->sec, 3);

    const Probe probe = discover(clip->path);
    // GStreamer reports MP4 files under the QuickTime name, even when they hold only sound.
    EXPECT_TRUE(probe.container.startsWith("video/quicktime")) << probe.container.toStdString();
    ASSERT_EQ(probe.audioCodecs.size(), 1u);
    const QString codec = probe.audioCodecs[0];
    EXPECT_TRUE(codec.startsWith("audio/mpeg")) << codec.toStdString();
    // MPEG version 4 is what tells AAC from MP3, which is also audio/mpeg.
    EXPECT_TRUE(codec.contains("mpegversion=(int)4")) << codec.toStdString();
    EXPECT_TRUE(codec.contains("rate=(int)44100")) << codec.toStdString();
    EXPECT_TRUE(codec.contains("channels=(int)1")) << codec.toStdString();
    // Checked only when the caps name a profile.
    if (codec.contains("profile=")) {
        EXPECT_TRUE(codec.contains("profile=(string)lc")) << codec.toStdString();
    }
    EXPECT_EQ(probe.videoStreams, 0);
    // AAC frames are 1024 samples: the last one may be partly filled.
    EXPECT_NEAR(probe.seconds, platform::GstAudioRecorder::kTestClipMs / 1000.0, 0.05);
    QFile::remove(clip->path);
}

} // namespace

// GLib drops its first quark table when it grows (by design, for lock-free readers); that block
// was allocated in GLib's library constructor. Full unwinding lets the narrow _dl_init
// suppression in testing/lsan.supp see that frame.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
