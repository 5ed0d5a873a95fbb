/*
 * Derives the engine's start-up paths from a folder resolved against the executable's directory,
 * not the working directory; nothing checks that they exist.
 */
#include "kit/engine_host.h"

#include <QCoreApplication>
#include <QDir>

namespace kit {

Project Project::inFolder(const QString &folder) {
    const QDir base(QDir(QCoreApplication::applicationDirPath()).filePath(folder));
    return Project{base.absolutePath(), base.filePath("icudtl.dat"), base.filePath("app.so")};
}

} // namespace kit
