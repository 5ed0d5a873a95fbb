#include "platform/paths.h"

#include "kit/errors.h"

#include <QDir>
#include <QFile>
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
    // Not the system temporary folder: on Linux every user shares it, and could read the app's
    // files or plant one under a name the app predicts. The user's own cache folder holds a
    // private one instead (in test mode that of the test program).
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString path = ensureFolder(cache.isEmpty() ? cache : cache + "/tmp", "temporary");
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner))
        throw kit::Exception("Unable to make the temporary folder private: " + path.toStdString());
    return path;
}

QString Paths::applicationSupport() {
    return ensureFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                        "application support");
}

QString Paths::privateData(const QString &name) {
    const QString path = ensureFolder(applicationSupport() + QLatin1Char('/') + name, "data");
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner))
        throw kit::Exception("Unable to make the data folder private: " + path.toStdString());
    return path;
}

QString Paths::downloads() {
    return ensureFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                        "downloads");
}

} // namespace platform
