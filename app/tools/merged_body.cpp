/*
 * Builds the widget that shows the content of one message inside a merged history. mergedBody
 * picks the kind of widget from the content type, and text and previews become plain labels at
 * once. For a picture, mergedPictureSource first decides which file or address may be used, then
 * MergedPicture reserves its space and starts a coroutine that tries the file before the address.
 * That coroutine can outlive the widget, so it holds a QPointer and its own copy of the source.
 * Each outcome goes through setShows, which repaints and signals.
 */
#include "app/tools/merged_body.h"

#include "app/config.h"
#include "app/l10n/l10n.h"
#include "app/media/local_path.h"
#include "app/stores/sent_files.h"
#include "app/text/message_preview.h"
#include "app/ui/theme.h"
#include "kit/ui/guard.h"
#include "kit/ui/network_image.h"
#include "kit/ui/plain_label.h"
#include "platform/local_files.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>

namespace sarn {

namespace {

// The contentType values that mergedBody treats specially; any other value falls through to its
// final preview label.
constexpr std::int64_t kText = 101;
constexpr std::int64_t kPicture = 102;
constexpr std::int64_t kFile = 105;
constexpr std::int64_t kMerged = 107;
constexpr std::int64_t kQuote = 114;
constexpr int kMinHeight = 80;
constexpr int kMaxHeight = 240;
constexpr int kDefaultHeight = 120;
const QColor kPictureBackdrop{0xFFEEF2F0u};

// Missing and empty addresses both give none. The fetchable test runs on the result of secureUrl,
// so the address that was tested is the one returned.
std::optional<QString> usableUrl(const std::optional<chatcore::PictureInfo> &info) {
    if (!info || !info->url || info->url->empty()) return std::nullopt;
    const QString url = Config::secureUrl(QString::fromStdString(*info->url));
    if (!kit::isFetchableUrl(QUrl(url, QUrl::StrictMode))) return std::nullopt;
    return url;
}

// Scales the height to the fixed width, from the first of snapshot and source whose sizes are both
// positive. An 800 x 600 picture gives 160 * 600 / 800 = 120, while 1600 x 200 gives 20 and is
// raised to 80. Multiplying comes first because h / w in integers would be 0 for a landscape
// picture.
int pictureHeight(const chatcore::PictureElem &p) {
    for (const auto *info : {&p.snapshotPicture, &p.sourcePicture}) {
        if (!*info) continue;
        const auto w = (*info)->width.value_or(0);
        const auto h = (*info)->height.value_or(0);
        if (w > 0 && h > 0)
            return int(
                std::clamp<std::int64_t>(MergedPicture::kWidth * h / w, kMinHeight, kMaxHeight));
    }
    return kDefaultHeight;
}

// The text after the last slash or backslash: a file name in a message is the sender's text and
// may carry a whole path.
std::string lastComponent(const std::string &name) {
    // Both separators count on every platform: "a/b\c.txt" gives "c.txt". A name that ends in a
    // separator gives an empty string.
    const auto cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

QLabel *greyText(const QString &text, QWidget *parent) {
    auto *label = new kit::PlainLabel(text, parent);
    label->setObjectName(QStringLiteral("MergedPreview"));
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15px;").arg(colors::textSecondary.name()));
    return label;
}

QLabel *messageText(const QString &text, QWidget *parent) {
    auto *label = new kit::PlainLabel(text, parent);
    label->setObjectName(QStringLiteral("MergedText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(colors::text.name()));
    return label;
}

} // namespace

MergedPictureSource mergedPictureSource(const chatcore::Message &m) {
    MergedPictureSource out;
    if (!m.pictureElem) return out;
    const auto &p = *m.pictureElem;
    // The lookup in SentFiles takes both the message id and the path, so a path in a message
    // without an id is ignored.
    if (p.sourcePath && !p.sourcePath->empty() && m.clientMsgID) {
        const QString path = QString::fromStdString(*p.sourcePath);
        if (QDir::isAbsolutePath(path) && !isNetworkOrDevicePath(path) &&
            SentFiles::I().created(*m.clientMsgID, *p.sourcePath))
            out.localPath = path;
    }
    // The snapshot is preferred, and the source picture is used only when the snapshot has no
    // usable address. The address is filled in even when localPath is set, because load falls back
    // to it.
    out.url = usableUrl(p.snapshotPicture);
    if (!out.url) out.url = usableUrl(p.sourcePicture);
    return out;
}

MergedPicture::MergedPicture(MergedPictureSource source, int height, QWidget *parent)
    : QWidget(parent), _source(std::move(source)) {
    setObjectName(QStringLiteral("MergedPicture"));
    // With no source the state stays nothing and no load starts. The explicit hide keeps the
    // widget hidden when its parent is shown later.
    if (!_source.localPath && !_source.url) {
        setFixedSize(0, 0);
        hide();
        return;
    }
    // The size is fixed before loading, so the arriving image does not change the height of the
    // row.
    setFixedSize(kWidth, height);
    setShows(Shows::loading);
    const qreal dpr = devicePixelRatioF();
    // The wanted size is passed in device pixels: at a ratio of 1.5, a height of 120 gives 240 x
    // 180.
    kit::launch(load(QPointer<MergedPicture>(this), _source,
                     QSize(qRound(kWidth * dpr), qRound(height * dpr))),
                "merged picture");
}

// The parameters are taken by value because the coroutine uses them after suspending, when the
// constructor's arguments no longer exist.
kit::Task<> MergedPicture::load(QPointer<MergedPicture> self, MergedPictureSource source,
                                QSize cover) {
    if (source.localPath) {
        auto reading = platform::readImage(*source.localPath, cover);
        QImage local = co_await std::move(reading);
        // The widget may have been deleted while the read was suspended, so self is checked before
        // it is used again.
        KIT_GUARD(self);
        if (!local.isNull()) {
            self->_image = std::move(local);
            self->setShows(Shows::local);
            co_return;
        }
    }
    // Reached without a local path or when the file gave no image. An unset fetcher counts as a
    // failed load, since there is nothing to call.
    if (!source.url || !kit::defaultFetcher()) {
        self->setShows(Shows::failed);
        co_return;
    }
    // Declared outside the try so that a throwing fetch leaves it empty; an exception, an empty
    // reply and undecodable data then all end in failed.
    QByteArray bytes;
    try {
        auto fetching = kit::defaultFetcher()(QUrl(*source.url));
        bytes = co_await std::move(fetching);
    } catch (const std::exception &) {
    }
    KIT_GUARD(self);
    QImage image;
    if (bytes.isEmpty() || !image.loadFromData(bytes)) {
        self->setShows(Shows::failed);
        co_return;
    }
    // The image is stored before the state changes, so a slot on showsChanged already finds it in
    // place.
    self->_image = std::move(image);
    self->setShows(Shows::network);
}

void MergedPicture::setShows(Shows s) {
    _shows = s;
    update();
    Q_EMIT showsChanged();
}

void MergedPicture::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.setClipPath(clip);
    // Without an image this backdrop is all that is painted, both while loading and after a
    // failure.
    p.fillRect(rect(), kPictureBackdrop);
    if (_image.isNull()) return;
    // Cropped to fill: the image scaled to cover the box, centred.
    const QSizeF box = size();
    // The larger ratio makes the image cover the box. A 1600 x 200 image in a 160 x 80 box has
    // ratios 0.1 and 0.4, so it is drawn at 640 x 80 from x = -240, and the clip cuts off both
    // sides.
    const qreal scale = std::max(box.width() / _image.width(), box.height() / _image.height());
    const QSizeF drawn(_image.width() * scale, _image.height() * scale);
    const QRectF target((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    p.drawImage(target, _image);
}

// A type whose element is missing falls through to the preview at the end, except a picture, which
// becomes a widget that takes no space.
QWidget *mergedBody(const chatcore::Message &m, QWidget *parent) {
    const std::int64_t type = m.contentType.value_or(0);
    if (type == kText && m.textElem && m.textElem->content)
        return messageText(QString::fromStdString(*m.textElem->content), parent);
    if (type == kQuote && m.quoteElem && m.quoteElem->text)
        return messageText(QString::fromStdString(*m.quoteElem->text), parent);
    if (type == kPicture) {
        const int height = m.pictureElem ? pictureHeight(*m.pictureElem) : kDefaultHeight;
        return new MergedPicture(mergedPictureSource(m), height, parent);
    }
    if (type == kMerged) return greyText(tl(QStringLiteral("[聊天记录]")), parent);
    if (type == kFile && m.fileElem && m.fileElem->fileName) {
        // The name is shortened in a copy, since m is const and _body takes a whole message.
        chatcore::Message named = m;
        named.fileElem->fileName = lastComponent(*m.fileElem->fileName);
        return greyText(_body(named), parent);
    }
    return greyText(_body(m), parent);
}

} // namespace sarn
