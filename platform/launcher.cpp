#include "platform/launcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace platform {

namespace {

Launcher *g_installed = nullptr;

bool isWebUrl(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

bool Launcher::opensDirectly(const QString &path) {
    // Documents, pictures, sound and video, whose default applications show them rather than
    // run them. Anything else, known or not, goes to its folder: a list of runnable types is
    // never complete (installers, scripts, shortcuts, help files, web pages, containers that
    // Windows opens as folders...). Names with trailing dots or blanks count as their trimmed
    // form, since Windows drops those.
    static const QSet<QString> kDirect = {
        "pdf",  "txt", "rtf", "doc", "docx", "xls", "xlsx", "ppt",  "pptx", "odt",  "ods",
        "odp",  "csv", "png", "jpg", "jpeg", "gif", "bmp",  "webp", "heic", "heif", "tif",
        "tiff", "mp3", "m4a", "aac", "wav",  "ogg", "oga",  "opus", "flac", "amr",  "mp4",
        "m4v",  "mov", "avi", "mkv", "webm", "3gp", "wmv",  "mpg",  "mpeg"};
    QString name = QFileInfo(path).fileName();
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
        name.chop(1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    return kDirect.contains(name.mid(dot + 1).toLower());
}

QString Launcher::explorerProgram(const QString &windowsFolder) {
    // Started by its bare name, Windows would look for it in the working folder first.
    QString folder = windowsFolder;
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const bool drive = folder.size() >= 3 && folder[0].isLetter() &&
                       folder[1] == QLatin1Char(':') && folder[2] == QLatin1Char('\\');
    if (!drive) return {};
    if (!folder.endsWith(QLatin1Char('\\'))) folder += QLatin1Char('\\');
    return folder + QStringLiteral("explorer.exe");
}

Launcher &Launcher::I() {
    static SystemLauncher system;
    return g_installed ? *g_installed : system;
}

void Launcher::install(Launcher *launcher) { g_installed = launcher; }

void markFromInternet(const QString &path, const QUrl &source) {
#ifdef Q_OS_WIN
    // The zone mark the system and Office read: files from the internet open in protected view
    // and programs among them get the system's warning.
    QFile mark(path + QStringLiteral(":Zone.Identifier"));
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    QUrl host = source.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                QUrl::RemoveUserInfo);
    mark.write("[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=" + host.toEncoded() + "\r\n");
#else
    Q_UNUSED(path);
    Q_UNUSED(source);
#endif
}

bool SystemLauncher::openUrl(const QUrl &url) {
    if (!isWebUrl(url)) return false;
    return QDesktopServices::openUrl(url);
}

bool SystemLauncher::openFile(const QString &path) {
    const QFileInfo info(path);
    if (!info.isFile() || !opensDirectly(path)) return false;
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
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    const QString explorer = explorerProgram(
        n > 0 && n < MAX_PATH ? QString::fromWCharArray(windows, int(n)) : QString());
    if (!explorer.isEmpty() &&
        QProcess::startDetached(explorer, {QStringLiteral("/select,") + native}))
        return true;
#endif
    return openFolder(info.absolutePath());
}

} // namespace platform
