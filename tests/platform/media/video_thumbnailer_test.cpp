/*
 * Checks the thumbnailer from end to end: GStreamer generates a real WebM clip, writeFirstFrame
 * turns it into a JPEG, and the result is examined on disk. Missing and junk files must instead
 * yield false and no output file.
 */
#include "platform/media/video_thumbnailer.h"

#include "testing/run_task.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>

using platform::VideoThumbnailer;
using testing_support::runTask;

namespace {

// A short VP8 video of `width` x `height` pixels, made with GStreamer's test source.
bool writeTestVideo(const QString &path, int width, int height) {
    // Repeated calls are harmless, since GStreamer ignores all but the first.
    gst_init(nullptr, nullptr);
    // The source stops after 10 buffers, which sends end of stream down the pipeline and lets the
    // muxer finish the file.
    const QString description =
        QStringLiteral("videotestsrc num-buffers=10 ! video/x-raw,width=%1,height=%2 ! vp8enc ! "
                       "webmmux ! filesink location=\"%3\"")
            .arg(width)
            .arg(height)
            .arg(path);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        // The error may be unset even when no pipeline came back, hence the fallback text.
        ADD_FAILURE() << (error ? error->message : "no pipeline");
        if (error) g_error_free(error);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Blocks until end of stream or an error, for at most 20 seconds. A timeout gives null, which
    // counts as failure just like an error message.
    GstMessage *end = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end) gst_message_unref(end);
    gst_object_unref(bus);
    // A pipeline must be back in the NULL state before its last reference is dropped; this also
    // makes the sink close the file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// The QtMultimedia thumbnailer on a real video: the first frame, scaled to fit and kept in
// shape, as a JPEG.
TEST(VideoThumbnailerReal, AVideoGivesItsFirstFrameScaledToFit) {
    QTemporaryDir dir;
    const QString video = dir.filePath("clip.webm");
    ASSERT_TRUE(writeTestVideo(video, 1280, 720));
    const QString thumb = dir.filePath("cover.jpg");
    EXPECT_TRUE(runTask(VideoThumbnailer::I().writeFirstFrame(video, thumb, 640, 640, 75)));
    QFile written(thumb);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The leading bytes are checked because QImage can detect a format from the content, so
    // loading alone would not prove that this is a JPEG.
    EXPECT_TRUE(written.read(3).startsWith("\xFF\xD8\xFF")) << "not a JPEG";
    const QImage image(thumb);
    // The box is 640 by 640 and the width is the tighter limit: 640/1280 is 0.5, and 720 times 0.5
    // is 360.
    EXPECT_EQ(image.size(), QSize(640, 360));
}

TEST(VideoThumbnailerReal, AFileThatIsNoVideoGivesNoThumbnail) {
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.mp4");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    for (const QString &path : {dir.filePath("missing.mp4"), junk}) {
        SCOPED_TRACE(path.toStdString());
        const QString thumb = dir.filePath("cover.jpg");
        EXPECT_FALSE(runTask(VideoThumbnailer::I().writeFirstFrame(path, thumb, 640, 640, 75)));
        EXPECT_FALSE(QFile::exists(thumb));
    }
}

} // namespace
