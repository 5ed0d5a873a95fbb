/*
 * Checks ImageCodec on pictures built in memory or in a temporary folder: decoding the first
 * frame, encoding to PNG and writing an upright JPEG copy. Two helpers supply solid-coloured
 * images and their encoded bytes, and tables pair each input with its expected result, where bad
 * input must give a null image, empty bytes or false.
 */
#include "platform/media/image_codec.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::ImageCodec;

namespace {

QByteArray encode(const QImage &image, const char *format) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return out;
}

// The fill is needed because a new QImage of a given size has uninitialised pixels.
QImage filled(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

TEST(ImageCodec, FirstFrameDecodesPicturesAndRefusesOtherBytes) {
    struct Case {
        const char *label;
        QByteArray bytes;
        QSize size; // invalid: a null image
    };
    // The GIF's length is passed explicitly because its bytes contain zeros, at which a plain C
    // string would end. The cut-off PNG keeps its 8-byte signature but stops inside the header
    // chunk, so it looks like a PNG yet cannot be decoded.
    const Case cases[] = {
        {"PNG", encode(filled({7, 5}, Qt::red), "PNG"), {7, 5}},
        {"JPEG", encode(filled({8, 4}, Qt::blue), "JPG"), {8, 4}},
        // Qt writes no GIF; the smallest GIF there is, one pixel.
        {"GIF",
         QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                    "!\xf9\x04\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
                    "\x00\x00\x02\x02"
                    "D\x01\x00;",
                    43),
         {1, 1}},
        {"text", "hello, not a picture", {}},
        {"empty", {}, {}},
        {"cut-off PNG", encode(filled({7, 5}, Qt::red), "PNG").left(20), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QImage image = ImageCodec::firstFrame(c.bytes);
        // A default QSize is -1 by -1 and thus invalid, so the entries with {} expect a null
        // image.
        EXPECT_EQ(image.isNull(), !c.size.isValid());
        if (c.size.isValid()) {
            EXPECT_EQ(image.size(), c.size);
        }
    }
}

TEST(ImageCodec, PngRoundTripsAndNullGivesNothing) {
    const QImage image = filled({6, 6}, QColor(10, 200, 30));
    const QByteArray png = ImageCodec::encodePng(image);
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    const QImage back = ImageCodec::firstFrame(png);
    // QImage's comparison also looks at the pixel format, and the decoder may pick another one
    // than RGB32. PNG is lossless, so after conversion the pixels must match exactly.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
    EXPECT_TRUE(ImageCodec::encodePng(QImage()).isEmpty());
}

TEST(ImageCodec, UprightJpegFailsCleanly) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.jpg");
    ASSERT_TRUE(filled({12, 6}, Qt::red).save(good, "JPG"));
    const QString junk = dir.filePath("junk.jpg");
    {
        // The inner scope closes the file, so its bytes are on disk before the codec reads it.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a jpeg");
    }
    struct Case {
        const char *label;
        QString source;
        QString target;
        bool ok;
    };
    // Each case has its own target, so a file left by one cannot affect the existence check of
    // another.
    const Case cases[] = {
        {"plain picture", good, dir.filePath("out1.jpg"), true},
        {"missing source", dir.filePath("none.jpg"), dir.filePath("out2.jpg"), false},
        {"not a picture", junk, dir.filePath("out3.jpg"), false},
        {"target folder missing", good, dir.filePath("no/such/out4.jpg"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ImageCodec::writeUprightJpeg(c.source, c.target), c.ok);
        EXPECT_EQ(QFile::exists(c.target), c.ok) << "no half-written copy is left";
        if (c.ok) {
            // The source was saved without any rotation, so 12 by 6 must not come back as 6 by 12.
            EXPECT_EQ(QImage(c.target).size(), QSize(12, 6));
        }
    }
}

} // namespace
