#include "app/media/media_saver.h"

#include "app/config.h"
#include "app/l10n/l10n.h"
#include "app/media/file_open.h"
#include "app/media/temp_name.h"
#include "kit/clock.h"
#include "platform/file_dialogs.h"
#include "platform/paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

namespace sarn {

namespace {

constexpr std::int64_t kPicture = 102;
constexpr std::int64_t kVideo = 104;
constexpr std::int64_t kFile = 105;

QString nonEmpty(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

// Microseconds since the epoch from kit::Clock (which counts milliseconds), made unique within
// the process so two saves in one millisecond get folders of their own.
QString suggested(const QString &ext) {
    return QStringLiteral("Sarn_") + QString::number(kit::Clock::I().now()) + ext;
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

kit::Task<QString> MediaSaver::_download(QString address, QString name) {
    // Made fresh (never an existing folder someone else prepared) and private to the user.
    const QString folder = uniqueTempFolder(QStringLiteral("dl_"));
    const QString path = folder + QLatin1Char('/') + FileOpen::_safeName(name);

    platform::FileFetch fetch;
    int status = 0;
    try {
        auto t = fetch.get(QUrl(Config::secureUrl(address), QUrl::StrictMode), path, {},
                           FileOpen::kResponseStartMs);
        status = co_await std::move(t);
    } catch (...) {
        QDir(folder).removeRecursively();
        throw;
    }
    if (status != 200) {
        QDir(folder).removeRecursively();
        throw kit::Exception(tl(QStringLiteral("下载失败（{0}）"), {status}).toStdString());
    }
    co_return path;
}

kit::Task<QString> MediaSaver::_saveAs(QString path, QString name) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw kit::Exception("Unable to read " + path.toStdString());
    const QByteArray bytes = in.readAll();
    in.close();

    auto t = platform::FileDialogs::I().saveFile(nullptr, tl(QStringLiteral("保存文件")),
                                                 FileOpen::_safeName(name));
    std::optional<QString> target = co_await std::move(t);
    if (!target) co_return tl(QStringLiteral("已取消"));

    QSaveFile out(*target);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw kit::Exception("Unable to write " + target->toStdString() + ": " +
                             out.errorString().toStdString());
    co_return tl(QStringLiteral("已保存"));
}

kit::Task<QString> MediaSaver::save(chatcore::Message message) {
    try {
        const std::int64_t type = message.contentType.value_or(0);
        if (type == kPicture || type == kVideo) {
            std::optional<QString> local;
            QString address;
            QString fallback;
            if (type == kPicture) {
                const auto elem = message.pictureElem.value_or(chatcore::PictureElem{});
                local = FileOpen::localCopy(message, elem.sourcePath);
                if (elem.sourcePicture) address = nonEmpty(elem.sourcePicture->url);
                if (address.isEmpty() && elem.snapshotPicture)
                    address = nonEmpty(elem.snapshotPicture->url);
                fallback = QStringLiteral(".jpg");
            } else {
                const auto elem = message.videoElem.value_or(chatcore::VideoElem{});
                local = FileOpen::localCopy(message, elem.videoPath);
                address = nonEmpty(elem.videoUrl);
                fallback = QStringLiteral(".mp4");
            }
            QString path;
            if (local) {
                path = *local;
            } else {
                auto t = _download(address, suggested(_ext(address, fallback)));
                path = co_await std::move(t);
            }
            auto s = _saveAs(path, suggested(_ext(path, fallback)));
            QString result = co_await std::move(s);
            co_return result;
        }
        if (type == kFile) {
            const auto elem = message.fileElem.value_or(chatcore::FileElem{});
            QString name = nonEmpty(elem.fileName);
            if (name.isEmpty()) name = QStringLiteral("file");
            QString path;
            if (auto local = FileOpen::localCopy(message, elem.filePath)) {
                path = *local;
            } else {
                auto t = _download(nonEmpty(elem.sourceUrl), name);
                path = co_await std::move(t);
            }
            auto s = _saveAs(path, name);
            QString result = co_await std::move(s);
            co_return result;
        }
        co_return tl(QStringLiteral("不支持保存这种消息"));
    } catch (const std::exception &e) {
        qDebug().noquote() << "save media failed: " + QString::fromStdString(kit::describe(e));
    }
    co_return tl(QStringLiteral("保存失败，请稍后再试"));
}

} // namespace sarn
