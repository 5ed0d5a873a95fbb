#include "app/home/conversation_delegate.h"

#include "app/home/conversation_model.h"
#include "app/ui/icons.h"
#include "app/l10n/l10n.h"
#include "app/stores/drafts.h"
#include "app/stores/people.h"
#include "app/text/message_preview.h"
#include "app/text/time_format.h"
#include "app/ui/avatar.h"
#include "app/ui/theme.h"
#include "kit/ui/guard.h"

#include <QPainter>
#include <QPainterPath>

namespace sarn {

namespace {

constexpr qreal kCornerShare = 0.28;
constexpr int kGroupMark = 16;
constexpr int kPillHeight = 18;
constexpr int kMuteIcon = 15;
const QColor kPinnedTint{0xFFEEF4F1u};
const QColor kSelectedTint{0xFFD9EEE5u};
const QColor kDarkerPreview{0xFF3C4A45u};
const QColor kMutedPill{0xFFB3BDB9u};

QString qs(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

QFont sized(QFont f, int px, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// A rounded pill with white text, right-aligned at `right`; answers its left edge.
qreal paintPill(QPainter &p, qreal right, qreal centreY, const QString &text, const QColor &bg,
                const QFont &font) {
    const QFontMetricsF fm(font);
    const qreal w = std::max<qreal>(kPillHeight, fm.horizontalAdvance(text) + 10);
    const QRectF r(right - w, centreY - kPillHeight / 2.0, w, kPillHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(r, kPillHeight / 2.0, kPillHeight / 2.0);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(r, Qt::AlignCenter, text);
    return r.left();
}

} // namespace

ConversationDelegate::ConversationDelegate(ConversationModel *model, QObject *parent)
    : QStyledItemDelegate(parent), _model(model), _faces(new DelegateFaces(kAvatar, this)) {
    connect(_faces, &DelegateFaces::loaded, this, &ConversationDelegate::faceLoaded);
}

QSize ConversationDelegate::sizeHint(const QStyleOptionViewItem &option,
                                     const QModelIndex &) const {
    return {option.rect.width(), kHeight};
}

ConversationDelegate::Texts ConversationDelegate::textsOf(int row) const {
    const auto &c = _model->at(row);
    Texts t;
    t.title = conversationTitle(c);
    if (c.latestMsgSendTime && *c.latestMsgSendTime != 0)
        t.time = formatConversationTime(*c.latestMsgSendTime);
    t.muted = c.recvMsgOpt.value_or(0) != 0;
    const QString key = conversationKey(c);
    if (key != context.selectedKey) {
        const auto draft = Drafts::I().text(key);
        if (draft && !draft->trimmed().isEmpty()) {
            t.draft = true;
            QString flat = *draft;
            flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
            flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
            t.line = tl(QStringLiteral("[草稿] ")) + flat;
        }
    }
    if (!t.draft) t.line = previewOf(c.latestMsg, isGroupConversation(c), context.myID);
    if (c.unreadCount >= 1) t.badge = badgeText(c.unreadCount);
    return t;
}

QString ConversationDelegate::faceOf(int row) const {
    const auto &c = _model->at(row);
    if (isGroupConversation(c)) return qs(c.faceURL);
    if (const auto face = People::I().face(qs(c.userID)); face && !face->isEmpty()) return *face;
    return qs(c.faceURL);
}

void ConversationDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const {
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int row = index.row();
    const auto &c = _model->at(row);
    const Texts t = textsOf(row);
    const QRect r = option.rect;
    const bool selected =
        !context.selectedKey.isEmpty() && conversationKey(c) == context.selectedKey;
    if (selected)
        p.fillRect(r, kSelectedTint);
    else if (c.isPinned.value_or(false))
        p.fillRect(r, kPinnedTint);
    else if (option.state & QStyle::State_MouseOver)
        p.fillRect(r, colors::pageBackground);

    // Avatar.
    const bool group = isGroupConversation(c);
    const QRectF av(r.left() + kPadding, r.top() + (kHeight - kAvatar) / 2.0, kAvatar, kAvatar);
    QString avatarId = group ? qs(c.groupID) : qs(c.userID);
    if (avatarId.isEmpty()) avatarId = t.title;
    if (const QImage *img = face(faceOf(row))) {
        QPainterPath clip;
        clip.addRoundedRect(av, kAvatar * kCornerShare, kAvatar * kCornerShare);
        p.save();
        p.setClipPath(clip);
        p.drawImage(av, *img);
        p.restore();
    } else {
        p.save();
        paintAvatarTile(p, av, t.title, avatarId, group);
        p.restore();
    }
    if (group) {
        const QRectF mark(av.right() - kGroupMark + 3, av.bottom() - kGroupMark + 3, kGroupMark,
                          kGroupMark);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(colors::brand);
        p.drawEllipse(mark);
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        p.drawPixmap(mark.adjusted(3, 3, -3, -3).topLeft(),
                     iconPixmap(IconKind::peopleFilled, kGroupMark - 6, Qt::white, dpr));
    }

    const qreal left = av.right() + 12;
    const qreal right = r.right() - kPadding;
    const qreal line1 = r.top() + 15;
    const qreal line2 = r.top() + 41;
    const bool unread = c.unreadCount >= 1;

    // First line: title, time.
    const QFont timeFont = sized(option.font, 12);
    const QFontMetricsF timeFm(timeFont);
    const qreal timeW = t.time.isEmpty() ? 0 : timeFm.horizontalAdvance(t.time);
    p.setFont(timeFont);
    p.setPen(unread && !t.muted ? colors::brand : colors::textSecondary);
    p.drawText(QRectF(right - timeW, line1, timeW, 20), Qt::AlignRight | Qt::AlignVCenter, t.time);
    const QFont titleFont = sized(option.font, 15, unread ? QFont::Bold : QFont::Medium);
    p.setFont(titleFont);
    p.setPen(colors::text);
    const qreal titleW = std::max<qreal>(0, right - timeW - 8 - left);
    p.drawText(QRectF(left, line1, titleW, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(titleFont).elidedText(t.title, Qt::ElideRight, titleW));

    // Second line: badge and mute mark from the right, then the text.
    qreal end = right;
    if (!t.badge.isEmpty())
        end = paintPill(p, end, line2 + 10, t.badge, t.muted ? kMutedPill : colors::error,
                        sized(option.font, 11, QFont::DemiBold)) -
              6;
    if (t.muted) {
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        p.drawPixmap(QPointF(end - kMuteIcon, line2 + 10 - kMuteIcon / 2.0),
                     iconPixmap(IconKind::notificationsOff, kMuteIcon, colors::textSecondary, dpr));
        end -= kMuteIcon + 6;
    }
    const QFont lineFont = sized(option.font, 13);
    p.setFont(lineFont);
    const QFontMetricsF lineFm(lineFont);
    qreal x = left;
    QString rest = t.line;
    if (t.draft) {
        const QString mark = tl(QStringLiteral("[草稿] "));
        p.setPen(colors::error);
        p.drawText(QRectF(x, line2, end - x, 20), Qt::AlignLeft | Qt::AlignVCenter, mark);
        x += lineFm.horizontalAdvance(mark);
        rest = t.line.mid(mark.size());
    }
    p.setPen(unread ? kDarkerPreview : colors::textSecondary);
    const qreal restW = std::max<qreal>(0, end - x);
    p.drawText(QRectF(x, line2, restW, 20), Qt::AlignLeft | Qt::AlignVCenter,
               lineFm.elidedText(rest, Qt::ElideRight, restW));

    if (row + 1 < _model->rowCount()) {
        p.setPen(QPen(colors::divider, 1));
        p.drawLine(QPointF(left, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    }
    p.restore();
}

} // namespace sarn
