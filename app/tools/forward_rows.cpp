/*
 * Feeds a list view with forward targets and section headers, and paints them. ForwardModel holds
 * a flat list that is only ever replaced whole, through setRows(); ForwardDelegate learns about a
 * row solely through the model's roles, so a new thing to paint needs a role as well. Face
 * pictures are loaded by DelegateFaces, with a drawn tile in their place until one is available,
 * and faceLoaded tells the owner to repaint.
 */
#include "app/tools/forward_rows.h"

#include "app/ui/avatar.h"
#include "app/ui/theme.h"
#include "kit/ui/guard.h"
#include "kit/ui/network_image.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn {

namespace {

constexpr int kPadding = 16;
constexpr int kMark = 22;
// Corner radius as a share of the avatar's side.
constexpr qreal kCornerShare = 0.28;
const QColor kHeaderBand{0xFFEEF2F0u};
const QColor kMarkRing{0xFFB3BDB9u};

// Identifies the avatar tile: the group ID goes before the user ID, and the name serves when there
// is neither.
QString avatarIdOf(const FwdTarget &t) {
    if (t.groupID) return *t.groupID;
    if (t.userID) return *t.userID;
    return t.name;
}

QFont sized(QFont f, int px, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

} // namespace

// Rows and marks both change inside the reset, so a view never sees new rows with the old mark
// setting. Indexes held from before are invalid afterwards.
void ForwardModel::setRows(std::vector<ForwardRow> rows, bool marks) {
    beginResetModel();
    _rows = std::move(rows);
    _marks = marks;
    endResetModel();
}

int ForwardModel::rowCount(const QModelIndex &parent) const {
    // Rows have no children; a list model must report 0 for a valid parent.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ForwardModel::data(const QModelIndex &index, int role) const {
    // Also bounds the row, which makes the subscript below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ForwardRow &r = _rows[std::size_t(index.row())];
    const bool header = r.kind == ForwardRow::Kind::header;
    switch (role) {
    case Qt::DisplayRole:
        return header ? r.header : r.target.name;
    case KindRole:
        return int(r.kind);
    case KeyRole:
        return header ? QVariant() : QVariant(r.target.key());
    case TickRole:
        // -1 means no circle at all, for headers and for lists without marks; 0 is an empty circle
        // and 1 a ticked one.
        return header || !_marks ? -1 : (r.ticked ? 1 : 0);
    case FaceRole:
        return header ? QVariant() : QVariant(r.target.faceURL.value_or(QString()));
    case AvatarIdRole:
        return header ? QVariant() : QVariant(avatarIdOf(r.target));
    case IsGroupRole:
        return !header && r.target.groupID.has_value();
    default:
        return {};
    }
}

Qt::ItemFlags ForwardModel::flags(const QModelIndex &index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    // A header cannot be tapped.
    if (_rows[std::size_t(index.row())].kind == ForwardRow::Kind::header) return Qt::NoItemFlags;
    // Enabled but not selectable, because ticks are kept by the page rather than by the view.
    return Qt::ItemIsEnabled;
}

QSize ForwardDelegate::sizeHint(const QStyleOptionViewItem &option,
                                const QModelIndex &index) const {
    const bool header = index.data(ForwardModel::KindRole).toInt() == int(ForwardRow::Kind::header);
    return {option.rect.width(), header ? kHeaderHeight : kRowHeight};
}

ForwardDelegate::ForwardDelegate(QObject *parent)
    : QStyledItemDelegate(parent), _faces(new DelegateFaces(kAvatar, this)) {
    // Passed on as the delegate's own signal, so the view's owner need not know about _faces.
    connect(_faces, &DelegateFaces::loaded, this, &ForwardDelegate::faceLoaded);
}

void ForwardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect r = option.rect;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (index.data(ForwardModel::KindRole).toInt() == int(ForwardRow::Kind::header)) {
        p.fillRect(r, kHeaderBand);
        p.setPen(colors::textSecondary);
        p.setFont(sized(option.font, 13, QFont::DemiBold));
        p.drawText(r.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        p.restore();
        return;
    }
    if (option.state & QStyle::State_MouseOver) p.fillRect(r, colors::pageBackground);
    // Left edge of the next thing to draw. In a row starting at 0 the circle spans 16 to 38 and
    // the avatar starts at 50; without a circle the avatar starts at 16.
    qreal left = r.left() + kPadding;
    const qreal cy = r.top() + r.height() / 2.0;
    const int tick = index.data(ForwardModel::TickRole).toInt();
    if (tick >= 0) {
        const QRectF mark(left, cy - kMark / 2.0, kMark, kMark);
        if (tick == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors::brand);
            p.drawEllipse(mark);
            p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath check;
            // In a circle whose corner is at 0,0 the stroke runs from (6, 11) through (9.5, 14.5)
            // to (16.5, 7).
            check.moveTo(mark.left() + 6, mark.center().y());
            check.lineTo(mark.left() + 9.5, mark.center().y() + 3.5);
            check.lineTo(mark.right() - 5.5, mark.center().y() - 4);
            p.setBrush(Qt::NoBrush);
            p.drawPath(check);
        } else {
            p.setPen(QPen(kMarkRing, 1.5));
            p.setBrush(Qt::NoBrush);
            // Drawn 1 px inside the box, since half of the 1.5 px pen falls outside the ellipse's
            // edge.
            p.drawEllipse(mark.adjusted(1, 1, -1, -1));
        }
        left = mark.right() + 12;
    }
    const QRectF av(left, cy - kAvatar / 2.0, kAvatar, kAvatar);
    const bool group = index.data(ForwardModel::IsGroupRole).toBool();
    if (const QImage *img = face(index.data(ForwardModel::FaceRole).toString())) {
        QPainterPath clip;
        clip.addRoundedRect(av, kAvatar * kCornerShare, kAvatar * kCornerShare);
        // The inner save and restore confine the clip to the picture; otherwise the name and
        // divider would be cut off by it.
        p.save();
        p.setClipPath(clip);
        p.drawImage(av, *img);
        p.restore();
    } else {
        p.save();
        paintAvatarTile(p, av, text, index.data(ForwardModel::AvatarIdRole).toString(), group);
        p.restore();
    }
    const QRectF nameBox(av.right() + 12, r.top(), r.right() - kPadding - av.right() - 12,
                         r.height());
    const QFont nameFont = sized(option.font, 15);
    p.setFont(nameFont);
    p.setPen(colors::text);
    // Measured with the same font it is drawn in, so the shortened name fits the box.
    p.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(nameFont).elidedText(text, Qt::ElideRight, int(nameBox.width())));
    const auto *model = index.model();
    // No divider follows the last row. The line starts under the name, not the avatar, and the
    // half pixel centres it on the row's last pixel line: for a bottom of 59 it covers 59 to 60
    // and stays sharp under antialiasing.
    if (model && index.row() + 1 < model->rowCount()) {
        p.setPen(QPen(colors::divider, 1));
        p.drawLine(QPointF(nameBox.left(), r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    }
    p.restore();
}

} // namespace sarn
