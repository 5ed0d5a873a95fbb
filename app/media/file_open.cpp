/*
 * Turns a file message or an address into a file opened on this device. `open` prefers a local
 * copy this device attached itself and otherwise passes the address to `openUrl`, which hands
 * foreign addresses to the system and serves the own domain from the cache. On a cache miss
 * `_download` writes a ".part" file behind a progress dialog and renames it once complete, and
 * `_launch` opens the result. Screens are held through `QPointer` because they can be destroyed
 * while a coroutine waits. `cleanOld` prunes the same cache by age.
 */
#include "app/media/file_open.h"

#include "app/config.h"
#include "app/l10n/l10n.h"
#include "app/media/local_path.h"
#include "app/stores/sent_files.h"
#include "kit/clock.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar.h"
#include "platform/http_client.h"
#include "platform/launcher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace sarn {

namespace {

// The 32-bit FNV-1a hash; the product is meant to wrap. The cast keeps bytes above 0x7F from being
// sign-extended where `char` is signed, so every platform gets the same folder name.
std::uint32_t fnv1a32(const QByteArray &bytes) {
    std::uint32_t h = 0x811C9DC5u;
    for (char c : bytes) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x01000193u;
    }
    return h;
}

} // namespace

// ---- FileOpen ----

QString FileOpen::_root() {
    // The user's own cache, not the shared temporary folder: other users of the machine must
    // neither read the files nor plant files for the app to open.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Without this check an empty base would turn the path into "/chat_files" at the root of the
    // file system.
    if (base.isEmpty()) throw kit::Exception("No cache folder on this platform");
    const QString root = QDir::cleanPath(base + QStringLiteral("/chat_files"));
    if (!QDir().mkpath(root))
        throw kit::Exception("Unable to create the chat-file cache: " + root.toStdString());
    // Applied on each call, so a folder that already existed with wider permissions is narrowed
    // too.
    QFile::setPermissions(root,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return root;
}

bool FileOpen::_trusted(const QUrl &url) {
    if (url.scheme().toLower() != QLatin1String("https")) return false;
    const QString domain = Config::baseDomain().toLower();
    const QString host = url.host().toLower();
    // Both must be non-empty, as an empty domain would equal an empty host. In the next test the
    // leading dot limits the match to whole labels: a host that merely ends in the same letters as
    // the domain is refused.
    if (domain.isEmpty() || host.isEmpty()) return false;
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

QString FileOpen::_safeName(const std::optional<QString> &name) {
    QString s = name.value_or(QString());
    // Control characters and the separators or wildcards of desktop systems each become "_":
    // "a/b?.pdf" gives "a_b_.pdf", which can no longer leave its folder.
    for (QChar &c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == u'\\' || u == u'/' || u == u':' || u == u'*' || u == u'?' ||
            u == u'"' || u == u'<' || u == u'>' || u == u'|')
            c = QLatin1Char('_');
    }
    s = s.trimmed();
    if (s.isEmpty()) return QStringLiteral("file");
    // Cut from the left, since the extension at the right end decides which application opens the
    // file.
    if (s.size() > kMaxNameLength) s = s.right(kMaxNameLength);
    // Windows drops trailing dots and blanks, and keeps device names: "nul.txt" would write to
    // the null device, "a." would land on "a". Cut them and mark reserved names.
    while (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    // A name made only of dots, such as "...", is empty by now.
    if (s.isEmpty()) return QStringLiteral("file");
    if (isReservedName(s)) s.prepend(QLatin1Char('_'));
    if (s.size() > kMaxNameLength) s = s.right(kMaxNameLength);
    return s;
}

// The same address gives the same folder on every run, which is what makes a later cache hit
// possible. Two addresses share a folder only if both hash and length agree; the hash covers UTF-8
// bytes, the length counts UTF-16 units.
QString FileOpen::_folderName(const QString &address) {
    return QString::number(fnv1a32(address.toUtf8()), 16) + QLatin1Char('_') +
           QString::number(address.size());
}

std::optional<QString> FileOpen::localCopy(const chatcore::Message &message,
                                           const std::optional<std::string> &path) {
    if (!path || path->empty()) return std::nullopt;
    // Only a file this device attached to this very message: the message's own sender id and
    // path prove nothing (a merged history carries whatever its forwarder wrote into it).
    if (!message.clientMsgID || !SentFiles::I().created(*message.clientMsgID, *path))
        return std::nullopt;
    const QString p = QString::fromStdString(*path);
    // Comes before `QFileInfo` looks at the path, because merely asking whether a network path
    // exists can contact its host.
    if (isNetworkOrDevicePath(p)) return std::nullopt;
    const QFileInfo info(p);
    if (!info.isAbsolute() || !info.isFile()) return std::nullopt;
    return p;
}

void FileOpen::_tip(QWidget *context, const QString &text) {
    if (!context) return;
    if (auto *host = kit::SnackBarHost::of(context)) host->show(text);
}

void FileOpen::_launch(QWidget *context, const QString &path) {
    QPointer<QWidget> screen(context);
    bool opened = false;
    try {
        auto &launcher = platform::Launcher::I();
        // Only documents and media open directly; anything else (a program, a script, a type
        // nobody listed) is shown in its folder and the user decides.
        opened = platform::Launcher::opensDirectly(path) ? launcher.openFile(path)
                                                         : launcher.showInFolder(path);
    } catch (const std::exception &) {
        // An exception counts as a refusal, so both lead to the same message.
        opened = false;
    }
    if (!opened && screen)
        _tip(screen, tl(QStringLiteral("没有可以打开此文件的应用，可用「保存文件」存到手机")));
}

kit::Task<> FileOpen::open(QWidget *context, chatcore::Message message) {
    const chatcore::FileElem elem = message.fileElem.value_or(chatcore::FileElem{});
    if (auto local = localCopy(message, elem.filePath)) {
        _launch(context, *local);
        co_return;
    }
    std::optional<QString> name;
    if (elem.fileName) name = QString::fromStdString(*elem.fileName);
    auto t = openUrl(context, QString::fromStdString(elem.sourceUrl.value_or("")),
                     name.value_or(QString()), elem.fileSize);
    co_await std::move(t);
}

kit::Task<> FileOpen::openUrl(QWidget *context, QString address, QString name,
                              std::optional<std::int64_t> size) {
    QPointer<QWidget> screen(context);
    const QString safe = _safeName(name);
    const QString upgraded = Config::secureUrl(address);
    if (upgraded.isEmpty()) co_return;
    // Strict mode rejects a malformed address, where the default mode would repair it into
    // something the sender did not write.
    const QUrl url(upgraded, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) co_return;
    const QString scheme = url.scheme().toLower();
    // Only web addresses go anywhere: file, custom and script schemes are dropped silently.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) co_return;

    // Plain http on the own domain also takes this branch, because `_trusted` requires https.
    if (!_trusted(url)) {
        if (!platform::Launcher::I().openUrl(url))
            throw kit::Exception("Unable to open " + upgraded.toStdString());
        co_return;
    }

    // The folder depends on the address and the file on the name, so equally named files from
    // different addresses do not overwrite each other.
    const QString folder = _root() + QLatin1Char('/') + _folderName(upgraded);
    if (!QDir().mkpath(folder))
        throw kit::Exception("Unable to create the folder " + folder.toStdString());
    const QString path = folder + QLatin1Char('/') + safe;

    const QFileInfo cached(path);
    // `_download` puts a file here only when it is complete, so any content means a finished
    // download. An empty file does not count and is fetched again.
    if (cached.isFile() && cached.size() > 0) {
        _launch(screen, path);
        co_return;
    }
    if (!screen) co_return;
    auto t = _download(screen, url, path, safe, size);
    std::optional<QString> done = co_await std::move(t);
    // If the screen has gone meanwhile, the file stays in the cache for the next time but is not
    // opened.
    if (done && screen) _launch(screen, *done);
}

namespace {

// The download dialog's widgets, shared with the transfer's callbacks.
struct DownloadUi {
    // Weak pointers: the widgets belong to the dialog, and progress may still arrive after it was
    // destroyed.
    QPointer<QWidget> content;
    QPointer<QProgressBar> bar;
    int shown = -1; // per mille, -1 while the bar moves without a value

    // A cancel leads here twice, from the button and again at the end of `_download`; once the
    // content is gone the call does nothing.
    void close() {
        if (!content) return;
        if (auto *overlay = kit::ModalOverlay::of(content)) overlay->finish(nullptr);
    }
};

QWidget *buildDownloadDialog(const QString &name, DownloadUi &ui, std::function<void()> onCancel) {
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("downloadDialog"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 20, 24, 12);
    col->setSpacing(12);

    auto *title = new kit::PlainLabel(content);
    title->setObjectName(QStringLiteral("downloadName"));
    title->setWordWrap(true);
    // At most two lines: the text is cut to what two lines of the dialog's width can hold.
    const QFontMetrics fm(title->font());
    // The 48 are the layout's left and right margins of 24 each.
    const int width = kit::ModalOverlay::kDialogMinWidth - 48;
    title->setText(fm.elidedText(name, Qt::ElideRight, width * 2));
    kit::setPlainToolTip(title, name);
    col->addWidget(title);

    auto *bar = new QProgressBar(content);
    bar->setObjectName(QStringLiteral("downloadProgress"));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    // A range of 0 to 0 makes Qt show a busy bar, used until a total is known.
    bar->setRange(0, 0);
    col->addWidget(bar);

    auto *text = new kit::PlainLabel(tl(QStringLiteral("正在下载…")), content);
    text->setObjectName(QStringLiteral("downloadText"));
    col->addWidget(text);

    auto *row = new QHBoxLayout();
    row->addStretch();
    auto *cancel = new QPushButton(tl(QStringLiteral("取消")), content);
    cancel->setObjectName(QStringLiteral("downloadCancel"));
    cancel->setFlat(true);
    // With `content` as the context object, the connection ends together with the dialog.
    QObject::connect(cancel, &QPushButton::clicked, content, std::move(onCancel));
    row->addWidget(cancel);
    col->addLayout(row);

    ui.content = content;
    ui.bar = bar;
    return content;
}

} // namespace

kit::Task<std::optional<QString>> FileOpen::_download(QWidget *context, QUrl url, QString path,
                                                      QString name,
                                                      std::optional<std::int64_t> size) {
    QPointer<QWidget> screen(context);
    // The transfer writes beside the final name, so an interrupted download is never taken for a
    // cached file.
    const QString part = path + QStringLiteral(".part");
    auto fetch = std::make_shared<platform::FileFetch>();
    auto ui = std::make_shared<DownloadUi>();
    auto cancelled = std::make_shared<bool>(false);

    std::weak_ptr<platform::FileFetch> weakFetch = fetch;
    // The flag is set before the fetch is closed, so that whatever error the closing causes is
    // read as a cancel and shows no failure message. The fetch is held weakly so the dialog does
    // not prolong its life.
    QWidget *content = buildDownloadDialog(name, *ui, [cancelled, weakFetch, ui] {
        *cancelled = true;
        if (auto f = weakFetch.lock()) f->close();
        ui->close();
    });
    // Launched without waiting, since the transfer has to run while the dialog is up.
    kit::launch(kit::showDialog(screen, content, /*dismissible=*/false), "download dialog");

    const std::int64_t given = size.value_or(0);
    auto onProgress = [ui, given](std::int64_t received, std::int64_t length) {
        // The server's length wins over the announced size. With no length, 2048 announced and 512
        // received, the bar shows 250 per mille; with neither total it stays busy. The clamp
        // covers a file larger than announced.
        const std::int64_t total = length > 0 ? length : given;
        if (total < 1 || !ui->bar) return;
        const double f = std::clamp(double(received) / double(total), 0.0, 1.0);
        const int value = int(f * 1000);
        if (value == ui->shown) return;
        // The first real value ends the busy state.
        if (ui->shown < 0) ui->bar->setRange(0, 1000);
        ui->shown = value;
        ui->bar->setValue(value);
    };

    std::optional<QString> result;
    std::exception_ptr failure;
    try {
        // Only own-domain addresses are downloaded here; a redirect elsewhere would hand a
        // foreign file the trust of the own domain.
        platform::FileFetch::Limits limits;
        limits.sameOriginOnly = true;
        // An announced 5,000,000 bytes allows 6,048,576. A negative size is treated like a missing
        // one, while 0 still allows the margin.
        limits.maxBytes = size && *size >= 0 ? *size + kSizeMarginBytes : kMaxUnannouncedBytes;
        auto t = fetch->get(url, part, onProgress, kResponseStartMs, limits);
        const int status = co_await std::move(t);
        if (status != 200) throw kit::Exception("HTTP " + std::to_string(status));
        // A cancel that comes as the transfer completes still counts: the file is not moved and is
        // deleted below.
        if (!*cancelled) {
            // A stale file of the same name (empty, or left by an older download) gives way.
            if (QFileInfo::exists(path)) QFile::remove(path);
            // `QFile::rename` does not overwrite, hence the removal first.
            if (!QFile::rename(part, path))
                throw kit::Exception("Unable to move the download to " + path.toStdString());
            platform::markFromInternet(path, url);
            result = path;
        }
    } catch (...) {
        // Kept for later, so success, failure and cancel all pass through the same clean-up.
        failure = std::current_exception();
    }
    // Closing comes before the removal, as Windows does not delete a file that is still open.
    // After a successful rename there is no ".part" left and the removal has no effect.
    fetch->close();
    QFile::remove(part);
    ui->close();
    if (failure && !*cancelled) {
        qDebug().noquote() << "download failed:" << QString::fromStdString(kit::describe(failure));
        if (screen) _tip(screen, tl(QStringLiteral("下载失败，请稍后再试")));
    }
    co_return *cancelled ? std::nullopt : result;
}

kit::Task<> FileOpen::cleanOld() {
    try {
        const QDir root(_root());
        const std::int64_t cutoff = kit::Clock::I().now() - kKeepMs;
        const auto entries = root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            // An address folder's time changes when an entry in it is added, renamed or removed,
            // not when a file is read, so opening a cached file does not extend its stay. An entry
            // exactly at the cutoff is kept.
            if (entry.lastModified().toMSecsSinceEpoch() >= cutoff) continue;
            // A link to a folder is removed as a link; descending into it would delete files
            // outside the cache.
            const bool removed = entry.isDir() && !entry.isSymLink()
                                     ? QDir(entry.absoluteFilePath()).removeRecursively()
                                     : QFile::remove(entry.absoluteFilePath());
            // The first entry that cannot be removed ends the round, and the remaining ones wait
            // for a later call.
            if (!removed) co_return;
        }
    } catch (const std::exception &) {
        // The cache is best effort; a failure ends this round quietly.
    }
    co_return;
}

} // namespace sarn
