/*
 * Saves the media of a message to a place the user picks. save() turns the message into a Source,
 * refuses a foreign address before any dialog opens, asks for the target, and then runs _copy if
 * there is a local copy or _download if not. Both fill a file made by partBeside and pass it to
 * replaceWith, so the target changes only in the final rename. Failures travel up as exceptions,
 * which save() logs and turns into a text for the user.
 */
#include "app/media/media_saver.h"

#include "app/config.h"
#include "app/l10n/l10n.h"
#include "app/media/file_open.h"
#include "kit/clock.h"
#include "platform/file_dialogs.h"
#include "platform/file_fetch.h"
#include "platform/launcher.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace sarn {

namespace {

constexpr std::int64_t kPicture = 102;
constexpr std::int64_t kVideo = 104;
constexpr std::int64_t kFile = 105;
constexpr qint64 kCopyChunk = 1024 * 1024;

// Makes a missing string and an empty one the same, so callers need only isEmpty().
QString nonEmpty(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

QString suggested(const QString &ext) {
    return QStringLiteral("Sarn_") + QString::number(kit::Clock::I().now()) + ext;
}

// A new empty file beside `target`, in its folder, so that the finished file only has to be
// renamed into place.
QString partBeside(const QString &target) {
    // For "/d/a.jpg" the name is like "/d/.a.jpg.k3Fq9Z.part". Staying in the target's folder
    // keeps both on one file system, which the rename in replaceWith relies on.
    const QFileInfo info(target);
    QTemporaryFile part(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                        QStringLiteral(".XXXXXX.part"));
    // The QTemporaryFile object dies on return, and with auto-removal on it would take the file
    // along. From here the caller owns the file and must rename or remove it.
    part.setAutoRemove(false);
    if (!part.open())
        throw kit::Exception("Unable to write in " + info.absolutePath().toStdString() + ": " +
                             part.errorString().toStdString());
    const QString path = part.fileName();
    part.close();
    return path;
}

// Puts the finished `part` in the place of `target` in one step; `part` is gone either way.
void replaceWith(const QString &part, const QString &target) {
    const QFileInfo old(target);
    // QTemporaryFile creates files for the owner alone. The mode is set before the rename, so the
    // target appears with its final permissions: those of the file it replaces, or owner read and
    // write plus read for others.
    QFile::setPermissions(part, old.exists() ? old.permissions()
                                             : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther);
    std::error_code error;
    // Unlike QFile::rename, which refuses an existing target, this call replaces it.
    std::filesystem::rename(std::filesystem::path(part.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    if (error) {
        QFile::remove(part);
        throw kit::Exception("Unable to write " + target.toStdString() + ": " + error.message());
    }
}

// What a message offers to save: this device's own copy, or else the address to download.
struct Source {
    std::optional<QString> local;
    QString address;
    QString name;
};

// Gives nullopt for a kind that cannot be saved. The kinds handled here must match those in
// label(), or the menu would offer an action that save() declines.
std::optional<Source> sourceOf(const chatcore::Message &message) {
    const std::int64_t type = message.contentType.value_or(0);
    Source s;
    if (type == kPicture) {
        const auto elem = message.pictureElem.value_or(chatcore::PictureElem{});
        s.local = FileOpen::localCopy(message, elem.sourcePath);
        if (elem.sourcePicture) s.address = nonEmpty(elem.sourcePicture->url);
        // The snapshot is a fallback, used only when the full picture has no address.
        if (s.address.isEmpty() && elem.snapshotPicture)
            s.address = nonEmpty(elem.snapshotPicture->url);
        // The extension comes from the file that will really be saved: the local path if there is
        // one, else the address.
        s.name = suggested(MediaSaver::_ext(s.local.value_or(s.address), QStringLiteral(".jpg")));
        return s;
    }
    if (type == kVideo) {
        const auto elem = message.videoElem.value_or(chatcore::VideoElem{});
        s.local = FileOpen::localCopy(message, elem.videoPath);
        s.address = nonEmpty(elem.videoUrl);
        s.name = suggested(MediaSaver::_ext(s.local.value_or(s.address), QStringLiteral(".mp4")));
        return s;
    }
    if (type == kFile) {
        const auto elem = message.fileElem.value_or(chatcore::FileElem{});
        s.local = FileOpen::localCopy(message, elem.filePath);
        s.address = nonEmpty(elem.sourceUrl);
        s.name = nonEmpty(elem.fileName);
        if (s.name.isEmpty()) s.name = QStringLiteral("file");
        return s;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> MediaSaver::label(const chatcore::Message &message) {
    switch (message.contentType.value_or(0)) {
    case kPicture:
    case kVideo:
        return tl(QStringLiteral("另存为…"));
    case kFile:
        return tl(QStringLiteral("保存文件"));
    default:
        return std::nullopt;
    }
}

QString MediaSaver::_ext(const QString &addressOrPath, const QString &fallback) {
    const QUrl url(addressOrPath);
    if (!url.isValid()) return fallback;
    const QString path = url.path();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return fallback;
    const QString ext = path.mid(dot);
    // A dot in a folder name gives a "extension" with a separator: no extension at all.
    if (ext.size() > 6 || ext.contains(QLatin1Char('/')) || ext.contains(QLatin1Char('\\')))
        return fallback;
    return ext;
}

// Opens the source before creating the part file, so an unreadable source leaves nothing to clean
// up.
void MediaSaver::_copy(const QString &path, const QString &target) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw kit::Exception("Unable to read " + path.toStdString());
    const QString part = partBeside(target);
    QFile out(part);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(kCopyChunk);
        // An empty chunk before the end means a read error. Treating it as failure also keeps the
        // loop from spinning without progress.
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    // Buffered data may fail only when it is written out, so the flush has to succeed before the
    // part file may replace the target.
    ok = ok && out.flush();
    out.close();
    if (!ok) {
        QFile::remove(part);
        throw kit::Exception("Unable to copy " + path.toStdString() + " to " +
                             target.toStdString());
    }
    replaceWith(part, target);
}

kit::Task<> MediaSaver::_download(QString address, QString target) {
    const QUrl url(address, QUrl::StrictMode);
    // Checked here as well as in save(), so a direct call obeys the same rule. It comes before
    // partBeside, when there is no file to remove yet.
    if (!Config::isServiceOrigin(url))
        throw kit::Exception("Not downloaded from outside the service: " + address.toStdString());
    const QString part = partBeside(target);
    platform::FileFetch fetch;
    platform::FileFetch::Limits limits;
    // A redirect elsewhere would hand a foreign file the trust of the service.
    limits.sameOriginOnly = true;
    limits.maxBytes = kMaxBytes;
    limits.idleTimeoutMs = kIdleMs;
    int status = 0;
    try {
        auto t = fetch.get(url, part, {}, kResponseStartMs, limits);
        status = co_await std::move(t);
    } catch (...) {
        // Catches everything, not just std::exception, so that no kind of failure leaves the part
        // file behind; the original exception then goes on to the caller.
        QFile::remove(part);
        throw;
    }
    // Any other status may come with an error page as its body, which must not take the place of
    // the user's file.
    if (status != 200) {
        QFile::remove(part);
        throw kit::Exception(tl(QStringLiteral("下载失败（{0}）"), {status}).toStdString());
    }
    replaceWith(part, target);
    // Runs after the rename because the mark is set on the final path.
    platform::markFromInternet(target, url);
}

kit::Task<QString> MediaSaver::save(chatcore::Message message) {
    try {
        const std::optional<Source> source = sourceOf(message);
        if (!source) co_return tl(QStringLiteral("不支持保存这种消息"));
        // The check below and the download both use this one value, so the address that was
        // checked is the one that is fetched.
        const QString address = Config::secureUrl(source->address);
        // Nothing is asked for a file that could not be fetched anyway.
        if (!source->local && !Config::isServiceOrigin(QUrl(address, QUrl::StrictMode)))
            throw kit::Exception("Not downloaded from outside the service: " +
                                 address.toStdString());

        auto ask = platform::FileDialogs::I().saveFile(nullptr, tl(QStringLiteral("保存文件")),
                                                       FileOpen::_safeName(source->name));
        const std::optional<QString> target = co_await std::move(ask);
        if (!target) co_return tl(QStringLiteral("已取消"));

        // A local copy wins even when the message also has an address; the network is then not
        // used.
        if (source->local) {
            _copy(*source->local, *target);
        } else {
            auto t = _download(address, *target);
            co_await std::move(t);
        }
        co_return tl(QStringLiteral("已保存"));
    } catch (const std::exception &e) {
        qDebug().noquote() << "save media failed: " + QString::fromStdString(kit::describe(e));
    }
    co_return tl(QStringLiteral("保存失败，请稍后再试"));
}

} // namespace sarn
