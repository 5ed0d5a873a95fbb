/*
 * Checks how the orientation stored in a JPEG is read from its leading bytes, and how a turned
 * picture file is rewritten upright. The first test hands in-memory bytes from jpegWithExif() to
 * jpegOrientation(), where input without a usable orientation counts as 1. The other two write
 * files into a temporary folder and run upright(), which answers the given path when nothing is
 * re-encoded and the path of a new JPEG otherwise.
 */
#include "app/media/image_orient.h"

#include "media_fixtures.h"
#include "testing/run_task.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace sarn;
using media_test::jpegWithExif;
using testing_support::runTask;

namespace {

QByteArray pngBytes() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

TEST(ImageOrient, ReadsTheExifOrientation) {
    const QByteArray little6 = jpegWithExif(6, true);
    // The first directory offset (TIFF start + 4) pointed far past the buffer.
    QByteArray pastEnd = little6;
    // The block opens with "Exif" and two zero bytes, so the TIFF header starts 6 bytes after the
    // match. Read little-endian, the patched bytes F0 FF 00 00 turn the offset 8 into 65520.
    const qsizetype tiff = pastEnd.indexOf("Exif") + 6;
    pastEnd[tiff + 4] = char(0xF0);
    pastEnd[tiff + 5] = char(0xFF);
    struct Case {
        const char *label;
        QByteArray bytes;
        int expected;
    };
    // The search ends after 64 entries: behind 63 fillers the orientation is the 64th and gives 6,
    // behind 64 it is passed over and gives 1. The cut at "Exif" + 12 keeps 6 bytes of the TIFF
    // header and so ends halfway through the directory offset.
    const Case cases[] = {
        {"orientation 1", jpegWithExif(1), 1},
        {"orientation 3", jpegWithExif(3), 3},
        {"orientation 6, little-endian", little6, 6},
        {"orientation 8", jpegWithExif(8), 8},
        {"orientation 6, big-endian", jpegWithExif(6, false), 6},
        {"orientation 8, big-endian", jpegWithExif(8, false), 8},
        {"after 63 other entries", jpegWithExif(6, true, 63), 6},
        {"as the 65th entry", jpegWithExif(6, true, 64), 1},
        {"out of range value", jpegWithExif(9), 1},
        {"EXIF without orientation", jpegWithExif(0, true, 3), 1},
        {"no EXIF at all", jpegWithExif(0), 1},
        {"cut off inside the EXIF block", little6.left(little6.indexOf("Exif") + 12), 1},
        {"cut off after the markers", little6.left(3), 1},
        {"directory offset past the end", pastEnd, 1},
        {"PNG", pngBytes(), 1},
        {"empty", QByteArray(), 1},
        {"not a segment after the start", QByteArray("\xFF\xD8\x00\x00\x00\x00", 6), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ImageOrient::jpegOrientation(c.bytes), c.expected);
    }
}

TEST(ImageOrient, UprightReencodesOnlyRotatedPictures) {
    QTemporaryDir dir;
    // Returns the path so that the table below can create its files while it is being filled. The
    // QFile closes when the lambda returns, so the bytes are flushed before upright() reads them.
    auto write = [&](const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    const QByteArray rotated = jpegWithExif(6);
    struct Case {
        const char *label;
        QString path;
        bool copied;
        QSize size; // of the upright copy
    };
    // A quarter turn makes 10x20 of the stored 20x10, a half turn keeps the size. The cut at
    // "Exif" + 60 leaves the whole 32-byte block (6 + 8 + 2 + 12 + 4) and 28 bytes after it.
    const Case cases[] = {
        {"upright already", write("one.jpg", jpegWithExif(1)), false, {}},
        {"no EXIF", write("plain.jpg", jpegWithExif(0)), false, {}},
        {"turned by 90 degrees", write("six.jpg", rotated), true, {10, 20}},
        {"upside down", write("three.jpg", jpegWithExif(3)), true, {20, 10}},
        {"turned by 270 degrees", write("eight.jpg", jpegWithExif(8)), true, {10, 20}},
        // The orientation is readable but the picture data is cut off: nothing to re-encode.
        {"cut off", write("cut.jpg", rotated.left(rotated.indexOf("Exif") + 60)), false, {}},
        {"missing file", dir.filePath("missing.jpg"), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString out = runTask(ImageOrient::upright(c.path));
        if (!c.copied) {
            EXPECT_EQ(out, c.path);
            continue;
        }
        EXPECT_NE(out, c.path);
        EXPECT_TRUE(QFileInfo(out).fileName().startsWith("up_"));
        EXPECT_TRUE(out.endsWith(".jpg"));
        const QImage image(out);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        // The copy carries no orientation of its own any more.
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(ImageOrient::jpegOrientation(f.read(ImageOrient::kHeadBytes)), 1);
    }
}

TEST(ImageOrient, UprightCopyShowsThePictureTurned) {
    QTemporaryDir dir;
    const QString path = dir.filePath("six.jpg");
    {
        // The inner block ends the life of the QFile, which closes it before upright() opens the
        // same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jpegWithExif(6));
    }
    const QImage image(runTask(ImageOrient::upright(path)));
    ASSERT_EQ(image.size(), QSize(10, 20));
    // Orientation 6 turns clockwise: the red left half of the stored picture comes on top.
    EXPECT_GT(image.pixelColor(5, 2).red(), 200);
    // The samples in rows 2 and 17 stay clear of the colour border between rows 9 and 10, and the
    // limits leave room for JPEG loss.
    EXPECT_LT(image.pixelColor(5, 2).blue(), 60);
    EXPECT_GT(image.pixelColor(5, 17).blue(), 200);
}

} // namespace
