#pragma once

#include "kit/task.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace platform {

// Disk reads that must not hold up the UI thread: a path may sit on a slow or sleeping drive.
// Each runs on a worker thread and resumes its awaiting coroutine on the main thread. Neither
// fails.

// Whether `path` names an existing regular file.
kit::Task<bool> fileExists(QString path);

// The picture at `path`, turned upright from its EXIF orientation and scaled down, keeping its
// aspect, to the smallest size that still covers `cover` (an empty size keeps it whole). A null
// image when the file is missing or no picture.
kit::Task<QImage> readImage(QString path, QSize cover = {});

} // namespace platform
