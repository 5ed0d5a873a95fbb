/*
 * Builds a scrolling page for one announcement: title, a line with time and publisher, then its
 * content blocks in order. The constructor passes each block to _block, which makes a text, image
 * or link widget, or returns null for what cannot be shown. The first paint of the title, caught
 * by eventFilter, marks the announcement read. announcementDetailFor makes the same page from a
 * textual id.
 */
#include "app/settings/announcement_detail_page.h"

#include "app/desktop/chat_pane.h"
#include "app/l10n/l10n.h"
#include "app/settings/announcement_image.h"
#include "app/settings/announcement_text.h"
#include "app/settings/elided_text.h"
#include "app/settings/settings_parts.h"
#include "app/ui/theme.h"
#include "app/ui/icons.h"
#include "app/ui/link_text.h"
#include "platform/launcher.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sarn {

namespace {

const QColor kLinkCard{0xFFEFF5F3u};

QLabel *selectable(const QString &text, const QString &name, const QString &style,
                   QWidget *parent) {
    auto *l = new kit::PlainLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    l->setStyleSheet(style);
    return l;
}

QWidget *linkCard(const QUrl &url, const QString &name, QWidget *parent) {
    auto *card = new TapRow(parent);
    card->setObjectName(QStringLiteral("AnnouncementLink"));
    card->setProperty("url", url.toString());
    // The selector matches the object name set above, which keeps the background and rounding off
    // the labels inside the card.
    card->setStyleSheet(QStringLiteral("#AnnouncementLink { background: %1; border-radius: 10px; }")
                            .arg(kLinkCard.name()));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto *play = new kit::PlainLabel(card);
    play->setPixmap(iconPixmap(IconKind::playCircle, 26, colors::brand, card->devicePixelRatioF()));
    row->addWidget(play);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *caption = new ElidedText(name, 2, card);
    caption->setObjectName(QStringLiteral("AnnouncementLinkName"));
    QPalette cp = caption->palette();
    cp.setColor(QPalette::WindowText, colors::text);
    caption->setPalette(cp);
    texts->addWidget(caption);
    auto *host = new ElidedText(url.host(), 1, card);
    host->setObjectName(QStringLiteral("AnnouncementLinkHost"));
    QFont hf = host->font();
    hf.setPixelSize(12);
    host->setFont(hf);
    QPalette hp = host->palette();
    hp.setColor(QPalette::WindowText, colors::textSecondary);
    host->setPalette(hp);
    texts->addWidget(host);
    row->addLayout(texts, 1);
    auto *open = new kit::PlainLabel(card);
    open->setPixmap(
        iconPixmap(IconKind::openInNew, 18, colors::textSecondary, card->devicePixelRatioF()));
    row->addWidget(open);
    // Whether the desktop took the address is not reported.
    QObject::connect(card, &TapRow::tapped, card, [url] { platform::Launcher::I().openUrl(url); });
    return card;
}

} // namespace

// The page keeps its own announcement object, so it can mark it read later even if the store's
// list has changed by then.
AnnouncementDetailPage::AnnouncementDetailPage(Announcement announcement, QWidget *parent)
    : QWidget(parent), _announcement(std::move(announcement)) {
    QVBoxLayout *col =
        scrollingPage(this, QStringLiteral("AnnouncementDetailPage"), tl(QStringLiteral("公告")));
    // The widgets are parented to the scrolled body, not to the page itself, as `col` lays out
    // that body.
    QWidget *body = col->parentWidget();
    col->setContentsMargins(18, 16, 18, 24);
    col->setSpacing(0);
    const Announcement &a = _announcement;
    _title = selectable(
        a.title, QStringLiteral("AnnouncementDetailTitle"),
        QStringLiteral("font-size: 19px; font-weight: 500; color: %1;").arg(colors::text.name()),
        body);
    // The title is drawn with the page's first frame.
    _title->installEventFilter(this);
    col->addWidget(_title);
    col->addSpacing(6);
    auto *meta =
        new kit::PlainLabel(_when(a.publishedAt, true) + QStringLiteral("  ·  ") +
                                tl(QStringLiteral("发布人：{0}"), {publisherText(a).toStdString()}),
                            body);
    meta->setObjectName(QStringLiteral("AnnouncementMeta"));
    meta->setWordWrap(true);
    meta->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12.5px;").arg(colors::textSecondary.name()));
    col->addWidget(meta);
    col->addSpacing(16);

    // Without blocks the plain body stands in as one text block, so both forms take the same path.
    // If the body is empty too, _block returns null and nothing is added.
    std::vector<kit::Value> blocks = a.blocks;
    if (blocks.empty())
        blocks.push_back(kit::Value{{"type", "text"}, {"text", a.body.toStdString()}});
    for (const kit::Value &block : blocks) {
        QWidget *shown = _block(block, body);
        // A block without a widget also gets no gap, so skipped blocks leave no hole between their
        // neighbours.
        if (!shown) continue;
        col->addWidget(shown);
        col->addSpacing(kBlockGap);
    }
    // Takes up the spare height, so a short announcement stays at the top.
    col->addStretch(1);
}

QWidget *AnnouncementDetailPage::_block(const kit::Value &block, QWidget *parent) {
    const QString type = blockValue(block, "type");
    if (type == QLatin1String("text")) {
        const QString text = blockValue(block, "text");
        if (text.isEmpty()) return nullptr;
        auto *paragraph =
            LinkText::plain(text, kParagraphPx, kParagraphLineHeight, colors::text, parent);
        paragraph->setObjectName(QStringLiteral("AnnouncementText"));
        return paragraph;
    }
    if (type == QLatin1String("image")) {
        // A refused address does not remove the picture: the widget is created with an empty
        // address, and a tap on it then does nothing.
        const std::optional<QUrl> url = announcementImageUrl(blockValue(block, "url"));
        const QString address = url ? url->toString() : QString();
        auto *image = new AnnouncementImage(address, parent);
        connect(image, &AnnouncementImage::tapped, this, [this, address] {
            if (address.isEmpty()) return;
            kit::launch(
                pushPane(this,
                         [address] { return static_cast<QWidget *>(new FullImagePage(address)); }),
                "announcement picture");
        });
        return image;
    }
    if (type == QLatin1String("link")) {
        const std::optional<QUrl> url = announcementLink(blockValue(block, "url"));
        // Unlike a picture, a link without a usable address is left out entirely.
        if (!url) return nullptr;
        return linkCard(*url, blockValue(block, "name"), parent);
    }
    // Unknown block types are skipped, so an unfamiliar kind of block does not stop the rest from
    // showing.
    return nullptr;
}

bool AnnouncementDetailPage::eventFilter(QObject *watched, QEvent *event) {
    // Paint events recur with each redraw; the flag lets only the first one queue the call. With
    // `this` as its context, the queued call is dropped if the page is destroyed first.
    if (watched == _title && event->type() == QEvent::Paint && !_markQueued) {
        _markQueued = true;
        // After the first frame, and outside the paint: the store notifies its listeners.
        QMetaObject::invokeMethod(
            this, [this] { Announcements::I().markRead(_announcement); }, Qt::QueuedConnection);
    }
    // The event is passed on, so the title still gets painted.
    return QWidget::eventFilter(watched, event);
}

QWidget *announcementDetailFor(const QString &id) {
    bool ok = false;
    // `ok` must be tested along with the number: a failed parse leaves `n` at 0, which could
    // otherwise match an item whose id is 0.
    const std::int64_t n = id.toLongLong(&ok);
    for (const Announcement &a : Announcements::I().items)
        if (ok && a.id == n) return new AnnouncementDetailPage(a);
    // No match still yields a page, with just the id filled in: "42" gives 42, while "42x" does
    // not parse and gives 0.
    Announcement bare;
    bare.id = ok ? n : 0;
    return new AnnouncementDetailPage(bare);
}

} // namespace sarn
