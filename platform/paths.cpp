#include "platform/paths.h"

#include "kit/errors.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

namespace {

QString ensureFolder(const QString &path, const char *what) {
    if (path.isEmpty())
        throw kit::Exception(std::string("No ") + what + " folder on this platform");
    if (!QDir().mkpath(path))
        throw kit::Exception(std::string("Unable to create the ") + what +
                             " folder: " + path.toStdString());
    return QDir::cleanPath(path);
}

} // namespace

QString Paths::documents() {
    return ensureFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                        "documents");
}

QString Paths::temporary() {
    // The system temporary folder is shared by every process; in test mode each test program
    // keeps its own below its private cache folder, so parallel runs never see each other's files.
    QString path = QStandardPaths::isTestModeEnabled()
                       ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/tmp"
                       : QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return ensureFolder(path, "temporary");
}

QString Paths::applicationSupport() {
    return ensureFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                        "application support");
}

QString Paths::downloads() {
    return ensureFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                        "downloads");
}

} // namespace platform
