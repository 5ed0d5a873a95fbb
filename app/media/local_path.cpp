/*
 * Recognises paths that name a device or a network share by their text alone, without touching the
 * file system.
 */
#include "app/media/local_path.h"

#include <QRegularExpression>
#include <QStringList>

namespace sarn {

bool isReservedName(const QString &name) {
    static const QRegularExpression reserved(
        QStringLiteral("^(con|prn|aux|nul|conin\\$|conout\\$|com[0-9¹²³]|lpt[0-9¹²³])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name).hasMatch();
}

bool isNetworkOrDevicePath(const QString &path) {
    if (path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//")) ||
        path.startsWith(QLatin1String("\\/")) || path.startsWith(QLatin1String("/\\")))
        return true;
    for (const char *tree : {"/dev/", "/proc/", "/sys/"})
        if (path.startsWith(QLatin1String(tree))) return true;
    // Each component is tested, not just the last, since a device name may stand in a folder's
    // place.
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[\\\\/]")));
    for (QString part : parts) {
        // Windows ignores trailing dots and spaces, so "nul. " is cut to "nul" before the test.
        while (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        if (isReservedName(part)) return true;
    }
    return false;
}

} // namespace sarn
