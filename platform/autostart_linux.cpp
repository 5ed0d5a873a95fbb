#include "platform/autostart.h"

#include "kit/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

constexpr char kEntryName[] = "sarn-me.desktop";

// An Exec argument: quoted, with the characters that the entry format reserves inside quotes
// escaped, so that a path with blanks or "$" runs the program and nothing else.
QString quotedExecArgument(const QString &path) {
    QString out = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
        // "%" starts a field code in Exec.
        if (c == u'%') out += u'%';
        out += c;
    }
    out += u'"';
    // Escaping inside the value itself: each backslash is written twice.
    return out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
}

} // namespace

QByteArray SystemAutostart::desktopEntry(const QString &executable) {
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Sarn Me\n"
                                  "Exec=%1\n"
                                  "Icon=sarn-me\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(quotedExecArgument(executable));
    return text.toUtf8();
}

QString SystemAutostart::entryPath() const {
    QString folder = _entryFolder;
    if (folder.isEmpty())
        folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                     .filePath(QStringLiteral("autostart"));
    return QDir(folder).filePath(QLatin1String(kEntryName));
}

kit::Task<bool> SystemAutostart::isEnabled() {
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly)) co_return false;
    // An entry the user switched off in the desktop's settings stays but is hidden.
    for (const QByteArray &line : entry.readAll().split('\n')) {
        if (line.trimmed() == "Hidden=true") co_return false;
    }
    co_return true;
}

kit::Task<bool> SystemAutostart::set(bool enabled) {
    const QString path = entryPath();
    if (enabled) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(desktopEntry(QCoreApplication::applicationFilePath())) < 0 || !file.commit())
            throw kit::PlatformException("autostart", ("cannot write " + path).toStdString());
    } else if (QFile::exists(path) && !QFile::remove(path)) {
        throw kit::PlatformException("autostart", ("cannot remove " + path).toStdString());
    }
    auto state = isEnabled();
    const bool on = co_await std::move(state);
    co_return on;
}

} // namespace platform
