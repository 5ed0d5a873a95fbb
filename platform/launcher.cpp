#include "platform/launcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

namespace platform {

namespace {

Launcher *g_installed = nullptr;

bool isWebUrl(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

bool Launcher::isRunnable(const QString &path) {
    // Windows runs or interprets these on a double click; the Unix ones are run by file managers
    // that honour launchers and scripts. Names with trailing dots or blanks count as their
    // trimmed form, since Windows drops those.
    static const QSet<QString> kRunnable = {
        "exe",       "com",     "bat",      "cmd",  "scr",  "pif",        "cpl",
        "msi",       "msp",     "mst",      "msc",  "lnk",  "url",        "inf",
        "reg",       "js",      "jse",      "vbs",  "vbe",  "wsf",        "wsh",
        "ws",        "ps1",     "psm1",     "psd1", "hta",  "jar",        "application",
        "appref-ms", "gadget",  "scf",      "sct",  "chm",  "library-ms", "settingcontent-ms",
        "sh",        "bash",    "zsh",      "csh",  "ksh",  "command",    "run",
        "bin",       "desktop", "appimage", "py",   "pyw",  "pl",         "rb",
        "deb",       "rpm",     "app",      "dll",  "sys",  "drv",        "ocx",
        "cab",       "iso",     "img",      "vhd",  "vhdx", "xbap"};
    QString name = QFileInfo(path).fileName();
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
        name.chop(1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    return kRunnable.contains(name.mid(dot + 1).toLower());
}

Launcher &Launcher::I() {
    static SystemLauncher system;
    return g_installed ? *g_installed : system;
}

void Launcher::install(Launcher *launcher) { g_installed = launcher; }

bool SystemLauncher::openUrl(const QUrl &url) {
    if (!isWebUrl(url)) return false;
    return QDesktopServices::openUrl(url);
}

bool SystemLauncher::openFile(const QString &path) {
    const QFileInfo info(path);
    if (!info.isFile() || isRunnable(path)) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool SystemLauncher::openFolder(const QString &path) {
    const QFileInfo info(path);
    if (!info.isDir()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool SystemLauncher::showInFolder(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists()) return false;
#ifdef Q_OS_WIN
    // Explorer selects the file when given "/select," and the path as one argument; it is the
    // system's own program, never the file itself, that runs.
    const QString native = QDir::toNativeSeparators(info.absoluteFilePath());
    if (QProcess::startDetached(QStringLiteral("explorer.exe"),
                                {QStringLiteral("/select,") + native}))
        return true;
#endif
    return openFolder(info.absolutePath());
}

} // namespace platform
