#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/task.h"
#include "platform/file_fetch.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace sarn {

// Opens the file of a file message in the system's default application, downloading it first
// into the per-user chat-file cache when it is not on this device.
class FileOpen {
public:
    static constexpr std::int64_t kKeepMs = 7LL * 24 * 3600 * 1000;
    static constexpr std::int64_t kResponseStartMs = 30'000;
    static constexpr int kMaxNameLength = 120;
    // A download may exceed the size its message announces by this much (the announced size is
    // the sender's count, not a promise of the server); without an announced size, the ceiling.
    static constexpr std::int64_t kSizeMarginBytes = 1024 * 1024;
    static constexpr std::int64_t kMaxUnannouncedBytes = 2LL * 1024 * 1024 * 1024;

    // `context` is the calling screen: the dialog and the messages appear on it, and nothing
    // is shown or opened once it has gone.
    static kit::Task<> open(QWidget *context, chatcore::Message message);
    static kit::Task<> openUrl(QWidget *context, QString address, QString name,
                               std::optional<std::int64_t> size = std::nullopt);
    // Removes cache entries last changed more than 7 days ago. Never fails.
    static kit::Task<> cleanOld();

    // The steps, open to the services that share them and to tests.

    // The chat-file cache: a folder of the user's own cache, readable by the user alone.
    static QString _root();
    // Whether the cache may download `url`: https on the base domain or one of its sub-domains.
    static bool _trusted(const QUrl &url);
    // A file name safe on every desktop system, at most 120 characters, keeping the extension.
    static QString _safeName(const std::optional<QString> &name);
    // The cache folder name of an address: its hash in hexadecimal, "_", its length.
    static QString _folderName(const QString &address);
    // Downloads `url` into `path` with a progress dialog on `context`. Ends with the path, or
    // none when it failed or was cancelled; no ".part" file is left either way.
    static kit::Task<std::optional<QString>> _download(QWidget *context, QUrl url, QString path,
                                                       QString name,
                                                       std::optional<std::int64_t> size);
    // Opens a local file with its default application; a file that would run as a program is
    // shown in its folder instead.
    static void _launch(QWidget *context, const QString &path);
    // A 4-second message on `context`'s screen.
    static void _tip(QWidget *context, const QString &text);

    // The local copy a message names in `path`, when it may be used: this device created that
    // file for that message (SentFiles), and the path names an existing file here (no network
    // share, no device). None otherwise; the caller then uses the remote address.
    static std::optional<QString> localCopy(const chatcore::Message &message,
                                            const std::optional<std::string> &path);
};

} // namespace sarn
