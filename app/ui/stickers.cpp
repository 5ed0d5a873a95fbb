/*
 * Lists the built-in stickers, copies a sticker's picture out of the assets to a real file, and
 * asks in a dialog whether to send one. The file copy and the preview both load the bytes through
 * Sticker::asset(), so the id alone ties a list entry to its picture. The copy reports failures by
 * throwing, while the preview carries on without a picture. The preview's answer travels from a
 * button through the modal overlay to previewAnswer(), which turns it into an optional bool.
 */
#include "app/ui/stickers.h"

#include "app/l10n/l10n.h"
#include "kit/binding.h"
#include "kit/errors.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/plain_label.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kPreviewMax = 300;

} // namespace

QString Sticker::asset() const { return QStringLiteral("assets/stickers/") + id + ".png"; }

const std::vector<Sticker> &stickers() {
    // The list order is the display order, and the numbers in the ids do not follow it. Captions
    // can repeat ("Thank you" belongs to both 13 and 18), so tell stickers apart by id.
    static const std::vector<Sticker> all = {
        {"01-got-it", "收到", "Got it"},
        {"02-understood", "明白", "Understood"},
        {"13-thank-you", "谢谢", "Thank you"},
        {"04-no-problem", "没问题", "No problem"},
        {"17-handshake", "握手", "Great to connect"},
        {"03-done", "已完成", "Done"},
        {"06-one-moment", "稍等一下", "One moment"},
        {"05-on-it", "正在处理", "On it"},
        {"07-please-check", "请确认", "Please check"},
        {"14-great-work", "辛苦了", "Great work"},
        {"15-well-done", "做得好", "Well done"},
        {"18-grateful", "感谢", "Thank you"},
        {"19-happy", "开心", "So happy"},
        {"16-lets-go", "一起加油", "Let's go"},
        {"22-celebrate", "庆祝", "We did it"},
        {"23-you-got-this", "鼓励", "You got this"},
        {"20-welcome", "欢迎", "Welcome"},
        {"21-together", "合作", "Better together"},
        {"24-respect", "致敬", "Respect"},
        {"08-on-my-way", "马上到", "On my way"},
        {"09-confused", "有点疑惑", "A question"},
        {"10-need-help", "需要帮助", "Need a hand"},
        {"12-thinking", "想一想", "Let me think"},
        {"11-urgent", "有点着急", "Time is tight"},
    };
    return all;
}

kit::Task<QString> stickerFile(Sticker sticker) {
    // The id becomes part of a path: only a plain stem may.
    static const QRegularExpression stem(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]*$"));
    // "01-got-it" passes. An empty id, or one with a slash or a dot as in "../x", throws before
    // any folder is made.
    if (!stem.match(sticker.id).hasMatch())
        throw kit::ArgumentError("not a sticker id: " + sticker.id.toStdString());
    const QString folder = QDir(platform::Paths::temporary()).filePath(QStringLiteral("stickers"));
    if (!QDir().mkpath(folder))
        throw kit::Exception("Cannot create directory: " + folder.toStdString());
    const QString path = QDir(folder).filePath(QStringLiteral("sarn-") + sticker.id + ".png");
    const QByteArray bytes = kit::Assets::load(sticker.asset());
    // A file left half-written, or put there by anyone else, is not the sticker: only exactly
    // the asset's bytes are reused, and a new copy replaces the file in one step.
    QFile existing(path);
    // The size is compared first, so a file of another length is rejected without being read.
    if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() &&
        existing.readAll() == bytes)
        co_return path;
    // Windows does not let a file be replaced while it is held open, so the handle must be closed
    // before commit() renames the new copy over it.
    existing.close();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw kit::Exception("Cannot open file: " + path.toStdString());
    // After a short write the throw skips commit(), and QSaveFile then discards its temporary file
    // and leaves the old one at the path untouched.
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw kit::Exception("Cannot write file: " + path.toStdString());
    co_return path;
}

namespace {

kit::Task<std::optional<bool>> previewAnswer(kit::Task<kit::Value> shown) {
    kit::Value v = co_await std::move(shown);
    if (!v.is_boolean()) co_return std::nullopt;
    co_return v.get<bool>();
}

} // namespace

// This is a plain function, not a coroutine: the dialog is built and handed to showDialog() before
// it returns, even if the caller awaits the task later. Only the wait for the answer runs in
// previewAnswer().
kit::Task<std::optional<bool>> showStickerPreview(QWidget *context, Sticker sticker) {
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("stickerPreview"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 20, 20, 12);
    auto *picture = new kit::PlainLabel(content);
    picture->setObjectName(QStringLiteral("stickerPreviewPicture"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setAccessibleName(sticker.caption);
    try {
        QByteArray bytes = kit::Assets::load(sticker.asset());
        QBuffer buf(&bytes);
        QImageReader reader(&buf);
        QSize s = reader.size();
        if (s.isValid()) {
            // Fits the picture into 300 by 300 in either direction: 600 by 400 becomes 300 by 200,
            // and 100 by 50 grows to 300 by 150. The size has to be set before read(), which
            // scales while decoding.
            s.scale(QSize(kPreviewMax, kPreviewMax), Qt::KeepAspectRatio);
            reader.setScaledSize(s);
        }
        picture->setPixmap(QPixmap::fromImage(reader.read()));
    } catch (const kit::Exception &) {
        // A missing picture leaves the space empty; the buttons still work.
    }
    picture->setMaximumSize(kPreviewMax, kPreviewMax);
    col->addWidget(picture, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    for (const auto &[label, answer] :
         {std::pair{QStringLiteral("取消"), false}, std::pair{QStringLiteral("发送"), true}}) {
        auto *b = new QPushButton(tl(label), content);
        b->setObjectName(answer ? QStringLiteral("stickerPreviewSend")
                                : QStringLiteral("stickerPreviewCancel"));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        // The overlay is looked up on the click because the content is not in a dialog yet when
        // the button is connected.
        QObject::connect(b, &QPushButton::clicked, b, [b, answer] {
            if (auto *o = kit::ModalOverlay::of(b)) o->finish(answer);
        });
        row->addWidget(b);
    }
    col->addLayout(row);
    auto shown = kit::showDialog(context, content);
    return previewAnswer(std::move(shown));
}

} // namespace sarn
