#pragma once

#include "kit/task.h"

#include <QByteArray>
#include <QString>

namespace sarn {

// Turns rotated JPEG pictures upright before they are sent.
class ImageOrient {
public:
    // How much of the file is searched for the orientation.
    static constexpr qint64 kHeadBytes = 128 * 1024;

    // The path of a picture that shows upright: `path` itself, or a re-encoded copy in the
    // temporary folder. Never fails; any problem answers `path`.
    static kit::Task<QString> upright(QString path);
    // The EXIF orientation (1 to 8) found in the first bytes of a JPEG; 1 when there is none.
    static int jpegOrientation(const QByteArray &bytes);
};

} // namespace sarn
