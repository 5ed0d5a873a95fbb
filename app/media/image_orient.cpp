/*
 * Reads the first kHeadBytes of the picture and, unless jpegOrientation gives 1, has the platform
 * codec write an upright copy under a new temporary name. A failure is logged, and the original
 * path is answered.
 */
#include "app/media/image_orient.h"

#include "app/media/temp_name.h"
#include "kit/clock.h"
#include "platform/media/image_codec.h"
#include "platform/paths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace sarn {

kit::Task<QString> ImageOrient::upright(QString path) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw kit::Exception("Unable to read " + path.toStdString());
        const QByteArray head = file.read(kHeadBytes);
        file.close();
        if (jpegOrientation(head) == 1) co_return path;

        const QString target = uniqueTempPath(QStringLiteral("up_"), QStringLiteral(".jpg"));
        if (!platform::ImageCodec::writeUprightJpeg(path, target))
            throw kit::Exception("the picture could not be re-encoded");
        const QFileInfo out(target);
        // uniqueTempPath already created this file empty, so its existence proves nothing; at
        // least one byte shows that something was written.
        if (out.isFile() && out.size() >= 1) co_return target;
    } catch (const std::exception &e) {
        qDebug().noquote() << "image upright failed: " + QString::fromStdString(kit::describe(e));
    }
    co_return path;
}

} // namespace sarn
