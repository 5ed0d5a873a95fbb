#pragma once

#include <QString>
#include <QUrl>

namespace platform {

// Hands addresses, files and folders to the desktop. Every call reports whether the desktop
// took the request; none of them waits for the application it starts.
class Launcher {
public:
    virtual ~Launcher() = default;

    // Opens an http or https address in the external browser. Any other scheme is refused.
    virtual bool openUrl(const QUrl &url) = 0;
    // Opens a local file in the default application for its type. Only the types of
    // opensDirectly are opened; others are refused: show them with showInFolder instead.
    virtual bool openFile(const QString &path) = 0;
    // Opens a local folder in the file manager.
    virtual bool openFolder(const QString &path) = 0;
    // Shows the folder of `path` with the file selected where the desktop supports that, else
    // just the folder.
    virtual bool showInFolder(const QString &path) = 0;

    // Whether `path` is a document or media file that may open in its default application,
    // judged by the extension, case-insensitively. Everything else may run as a program.
    static bool opensDirectly(const QString &path);

    // The full path of Explorer in the given Windows folder; empty when that is no absolute
    // folder.
    static QString explorerProgram(const QString &windowsFolder);

    // The launcher in use: the desktop's unless a test installed another.
    static Launcher &I();
    // Installs `launcher` (not owned); nullptr goes back to the desktop's.
    static void install(Launcher *launcher);
};

// Marks a downloaded file as coming from the internet (on Windows, its zone mark); nothing
// elsewhere.
void markFromInternet(const QString &path, const QUrl &source);

// The desktop's launcher (QDesktopServices; Explorer for "show in folder" on Windows).
class SystemLauncher : public Launcher {
public:
    bool openUrl(const QUrl &url) override;
    bool openFile(const QString &path) override;
    bool openFolder(const QString &path) override;
    bool showInFolder(const QString &path) override;
};

} // namespace platform
