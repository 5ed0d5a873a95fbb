/*
 * Decodes pictures through QImageReader, which applies the EXIF orientation while reading, and
 * encodes them as PNG in memory or JPEG on disk. The functions share no state, and failure comes
 * back as a null image, an empty array or false.
 */
#include "platform/media/image_codec.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace platform {

QImage ImageCodec::firstFrame(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

QByteArray ImageCodec::encodePng(const QImage &image) {
    if (image.isNull()) return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return out;
}

bool ImageCodec::writeUprightJpeg(const QString &source, const QString &target) {
    QImageReader reader(source);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An invalid size means it is not known before decoding; the picture is then read unscaled.
    // 10000 x 5000 becomes 8192 x 4096. The box is square, so a quarter turn still fits.
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide))
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) return false;

    // Written whole or not at all: a half-written copy must never be sent.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace platform
