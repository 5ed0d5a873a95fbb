#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace platform {

// Picture decoding and encoding with the UI toolkit's own codecs.
class ImageCodec {
public:
    // The first frame of an encoded picture (an animated GIF or WebP gives its first frame),
    // turned upright by its EXIF orientation. A null image when the bytes are no picture.
    static QImage firstFrame(const QByteArray &bytes);
    // The picture as PNG bytes; empty for a null image.
    static QByteArray encodePng(const QImage &image);
    // Re-encodes the picture at `source` upright, by its EXIF orientation, as a JPEG at `target`
    // (replaced when it exists). Pictures larger than kMaxSide on a side are scaled down to fit.
    // False when the source cannot be decoded or the target cannot be written.
    static bool writeUprightJpeg(const QString &source, const QString &target);

    static constexpr int kMaxSide = 8192;
    static constexpr int kJpegQuality = 90;
};

} // namespace platform
