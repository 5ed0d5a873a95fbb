/*
 * Paints and sizes the rows of directory lists from the roles their model answers, and turns
 * clicks into `tapped`. paint() lays a row out from both ends: x moves right past the mark and
 * avatar, `right` moves left past the spinner or chevron and the trailing text, and the main text
 * gets what remains. Avatar pictures come from a store shared by the lists: a miss starts a fetch
 * and leaves the letter tile, and the fetch repaints the view once the picture is in. sizeHint()
 * and paint() read the same kind and subtitle roles, so they must be changed together.
 */
#include "app/contacts/contact_rows.h"

#include "app/ui/icons.h"
#include "app/ui/avatar.h"
#include "app/ui/theme.h"
#include "kit/task.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn {

namespace {

constexpr int kPad = 16;
constexpr int kHeaderHeight = 30;
constexpr int kFooterHeight = 52;
constexpr int kPersonHeight = 60;
constexpr int kTwoLineHeight = 66;
constexpr int kLookupHeight = 56;
constexpr int kMark = 22;
// A fraction of the avatar's side: 40 * 0.28 gives a corner radius of 11.2.
constexpr qreal kTileCorner = 0.28;

// Decoded avatar pictures by address, shared by every directory list; each address is fetched
// once per run, a failed one stays on its letter tile.
struct Pictures {
    // A std::map keeps its elements in place when others are added, so the pointers picture()
    // hands out stay valid as more pictures arrive.
    std::map<QString, QImage> done;
    // Addresses are added before their fetch starts and never taken out, which is what rules out a
    // second try.
    std::set<QString> asked;
};
Pictures &pictures() {
    static Pictures p;
    return p;
}

// Both parameters are taken by value because the coroutine outlives the paint call that launched
// it.
kit::Task<> fetchPicture(QString url, QPointer<QAbstractItemView> view) {
    auto get = AvatarCache::I().get(url);
    QByteArray bytes = co_await std::move(get);
    QImage image = QImage::fromData(bytes);
    // Empty or undecodable bytes give a null image; nothing is stored, so the letter tile stays.
    if (image.isNull()) co_return;
    // Stored at twice the 40-pixel side, to have enough detail on a screen of ratio 2, and scaled
    // once here rather than at each paint.
    pictures().done[url] = image.scaled(rows::kAvatar * 2, rows::kAvatar * 2,
                                        Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The view may have been destroyed during the fetch, yet the picture is kept for other lists.
    // The whole viewport is updated, since the row is not known here and several rows may share an
    // address.
    if (view) view->viewport()->update();
}

} // namespace

ContactRowDelegate::ContactRowDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view), _view(view) {}

const QImage *ContactRowDelegate::picture(const QString &url) const {
    // Anything but an absolute http or https address, an empty one included, is never fetched and
    // shows the letter tile.
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        return nullptr;
    auto &all = pictures();
    if (auto it = all.done.find(url); it != all.done.end()) return &it->second;
    // insert() reports true just for a new address. Without this test each repaint during the
    // download would launch another fetch.
    if (all.asked.insert(url).second) kit::launch(fetchPicture(url, _view), "directory avatar");
    return nullptr;
}

QSize ContactRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const {
    const auto kind = rows::Kind(index.data(rows::KindRole).toInt());
    // The option may carry no width yet, so 320 stands in for it.
    const int width = option.rect.width() > 0 ? option.rect.width() : 320;
    switch (kind) {
    case rows::Kind::header:
        return {width, kHeaderHeight};
    case rows::Kind::footer:
        return {width, kFooterHeight};
    case rows::Kind::lookup:
        return {width, kLookupHeight};
    case rows::Kind::person:
    case rows::Kind::unit:
        break;
    }
    // A subtitle makes the row 66 high instead of 60, for people and units alike.
    return {width,
            index.data(rows::SubtitleRole).toString().isEmpty() ? kPersonHeight : kTwoLineHeight};
}

void ContactRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const {
    // The view uses this painter for other rows too, so each return below needs its own restore().
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const auto kind = rows::Kind(index.data(rows::KindRole).toInt());
    const QString text = index.data(Qt::DisplayRole).toString();
    QFont base = option.font;

    if (kind == rows::Kind::header) {
        p->fillRect(r, colors::pageBackground);
        QFont f = base;
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        p->setFont(f);
        p->setPen(colors::textSecondary);
        p->drawText(r.adjusted(kPad, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        p->restore();
        return;
    }
    if (kind == rows::Kind::footer) {
        QFont f = base;
        f.setPixelSize(13);
        p->setFont(f);
        p->setPen(colors::textSecondary);
        p->drawText(r, Qt::AlignCenter, text);
        p->restore();
        return;
    }

    if (option.state & QStyle::State_MouseOver) p->fillRect(r, colors::pageBackground);
    int x = r.left() + kPad;
    const int midY = r.center().y();

    // An absent role must become -1: toInt() on an invalid variant gives 0, which would draw an
    // empty circle.
    const int check =
        index.data(rows::CheckRole).isValid() ? index.data(rows::CheckRole).toInt() : -1;
    if (check >= 0) {
        const auto mark = check ? IconKind::checkCircle : IconKind::unchecked;
        const QColor c = check ? colors::brand : colors::textSecondary;
        p->drawPixmap(x, midY - kMark / 2,
                      iconPixmap(mark, kMark, c, p->device()->devicePixelRatioF()));
        x += kMark + 12;
    }

    const QRectF lead(x, midY - rows::kAvatar / 2.0, rows::kAvatar, rows::kAvatar);
    const QVariant tile = index.data(rows::TileRole);
    // A tile takes the avatar's place, so the face, name and ID roles are not read for such a row.
    if (tile.isValid()) {
        QPainterPath sq;
        sq.addRoundedRect(lead, 10, 10);
        p->fillPath(sq, colors::paleGreen);
        const int s = 22;
        p->drawPixmap(
            QPointF(lead.center().x() - s / 2.0, lead.center().y() - s / 2.0),
            iconPixmap(IconKind(tile.toInt()), s, colors::brand, p->device()->devicePixelRatioF()));
    } else {
        const QString face = index.data(rows::FaceRole).toString();
        // The letter tile is painted first in any case, and a picture that is ready goes on top of
        // it.
        paintAvatarTile(*p, lead, index.data(rows::AvatarNameRole).toString(),
                        index.data(rows::AvatarIdRole).toString(),
                        index.data(rows::IsGroupRole).toBool());
        if (const QImage *img = face.isEmpty() ? nullptr : picture(face)) {
            QPainterPath clip;
            clip.addRoundedRect(lead, rows::kAvatar * kTileCorner, rows::kAvatar * kTileCorner);
            p->setClipPath(clip);
            p->drawImage(lead, *img);
            // Without this the texts that follow would be cut to the avatar's shape.
            p->setClipping(false);
        }
    }
    x += rows::kAvatar + 12;

    int right = r.right() - kPad;
    const bool busy = index.data(rows::BusyRole).toBool();
    if (busy) {
        p->setPen(QPen(colors::brand, 2));
        // Angles count in sixteenths of a degree: the arc starts at twelve o'clock and runs 270
        // degrees clockwise, leaving the upper left quarter open.
        p->drawArc(QRectF(right - 16, midY - 8, 16, 16), 90 * 16, -270 * 16);
        right -= 16 + 8;
    } else if (index.data(rows::ChevronRole).toBool()) {
        p->drawPixmap(right - 18, midY - 9,
                      iconPixmap(IconKind::chevron, 18, colors::textSecondary,
                                 p->device()->devicePixelRatioF()));
        right -= 18 + 6;
    }
    const QString trailing = index.data(rows::TrailingRole).toString();
    if (!trailing.isEmpty()) {
        // The trailing text may take a third of the row at most, 120 of 360 pixels, and is elided
        // beyond that, so it cannot crowd out the name.
        QFont f = base;
        f.setPixelSize(12);
        p->setFont(f);
        // Advances are fractional: a little slack keeps a text that fits from being cut.
        const int w = std::min(QFontMetrics(f).horizontalAdvance(trailing) + 2, r.width() / 3);
        p->setPen(colors::textSecondary);
        p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                    QFontMetrics(f).elidedText(trailing, Qt::ElideRight, w));
        right -= w + 10;
    }

    // In a row 360 wide from 0 with just an avatar, x is 16 + 40 + 12 = 68 and right is 359 - 16 =
    // 343, which leaves 275. The floor of 0 covers rows too narrow for their parts.
    const int textWidth = std::max(0, right - x);
    const QString sub = index.data(rows::SubtitleRole).toString();
    QFont main = base;
    main.setPixelSize(15);
    // The strong role wins over the medium weight that units get.
    if (index.data(rows::StrongRole).toBool())
        main.setWeight(QFont::DemiBold);
    else if (kind == rows::Kind::unit)
        main.setWeight(QFont::Medium);
    p->setFont(main);
    p->setPen(colors::text);
    const QFontMetrics fm(main);
    const QString shown = fm.elidedText(text, Qt::ElideRight, textWidth);
    if (sub.isEmpty()) {
        p->drawText(QRect(x, r.top(), textWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                    shown);
    } else {
        // The main text ends at the row's middle and the subtitle starts 2 pixels below it, so the
        // pair stays centred whatever the row height.
        p->drawText(QRect(x, midY - fm.height(), textWidth, fm.height()),
                    Qt::AlignBottom | Qt::AlignLeft, shown);
        QFont small = base;
        small.setPixelSize(12);
        p->setFont(small);
        p->setPen(colors::textSecondary);
        const QFontMetrics sm(small);
        p->drawText(QRect(x, midY + 2, textWidth, sm.height()), Qt::AlignTop | Qt::AlignLeft,
                    sm.elidedText(sub, Qt::ElideRight, textWidth));
    }

    if (index.data(rows::DividerRole).toBool()) {
        p->setPen(QPen(colors::divider, 1));
        // The line starts at the text column, not at the row's edge. The half pixel centres a
        // 1-pixel pen on the last pixel row, so antialiasing does not smear it over two.
        p->drawLine(QPointF(x, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    }
    p->restore();
}

ContactListView::ContactListView(QWidget *parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row heights differ by kind and subtitle, so the view must ask for each size.
    setUniformItemSizes(false);
    setItemDelegate(new ContactRowDelegate(this));
    viewport()->setCursor(Qt::PointingHandCursor);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        const auto kind = rows::Kind(index.data(rows::KindRole).toInt());
        // Headers and footers swallow the click; people, units and lookup rows pass.
        if (kind == rows::Kind::header || kind == rows::Kind::footer) return;
        Q_EMIT tapped(index);
    });
}

} // namespace sarn
