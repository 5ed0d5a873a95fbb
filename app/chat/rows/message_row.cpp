/*
 * Turns one entry of a chat host's message list into a row of widgets, and can be bound again to
 * another entry. Binding clears the old children, copies the message id and builds either a
 * centred notice or an avatar with a bubble column. The input handlers later look the message up
 * again through the host and act only if the entry at the stored index still has that id. Pointer
 * entry and exit write the host's hover id, which the reaction button follows without a rebuild.
 */
#include "app/chat/rows/message_row.h"

#include "app/chat/rows/bubble_content.h"
#include "app/chat/rows/bubble_parts.h"
#include "app/chat/rows/discard.h"
#include "app/chat/rows/hover_react_button.h"
#include "app/chat/rows/row_host.h"
#include "app/chat/rows/row_rules.h"
#include "app/chat/rows/send_state.h"
#include "app/chat/rows/text_bubble.h"
#include "app/l10n/l10n.h"
#include "app/session/im_service.h"
#include "app/stores/people.h"
#include "app/text/message_preview.h"
#include "app/text/time_format.h"
#include "app/ui/avatar.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

namespace sarn {

namespace {

constexpr qreal kSmallPx = 12;
constexpr int kColumnSpacing = 4;

QString qs(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

// The read mark of an own message in a one-to-one chat: a filled green dot once read, a grey ring
// before.
class TickMark : public QWidget {
public:
    TickMark(bool read, QWidget *parent) : QWidget(parent), _read(read) {
        setObjectName(read ? QStringLiteral("tickRead") : QStringLiteral("tickUnread"));
        // The two extra pixels leave a margin of one on each side, so the smoothed edge of the
        // circle is not cut off.
        setFixedSize(rowsize::kTickDiameter + 2, rowsize::kTickDiameter + 2);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(1, 1, rowsize::kTickDiameter, rowsize::kTickDiameter);
        if (_read) {
            p.setPen(Qt::NoPen);
            p.setBrush(rowcolor::readTick);
            p.drawEllipse(box);
        } else {
            p.setPen(QPen(rowcolor::unreadTick, 1.4));
            p.setBrush(Qt::NoBrush);
            // The pen is 1.4 wide and centred on its path. Drawing the path 0.7 further in puts
            // the ring's outer edge on the same circle as the filled dot.
            p.drawEllipse(box.adjusted(0.7, 0.7, -0.7, -0.7));
        }
    }

private:
    bool _read;
};

QLabel *centred(const QString &text, const char *name, QWidget *parent) {
    auto *label = rowLabel(text, kSmallPx, rowcolor::grey, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// Without an avatar its width is still reserved, so the bubbles of one sender stay in line.
void addAvatar(QHBoxLayout *row, QWidget *avatar) {
    if (avatar)
        row->addWidget(avatar, 0, Qt::AlignTop);
    else
        row->addSpacing(rowsize::kAvatar);
}

} // namespace

MessageRow::MessageRow(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("messageRow"));
    // The list moves the focus between rows with the arrow keys; a click leaves it where it is.
    setFocusPolicy(Qt::TabFocus);
    _layout = new QVBoxLayout(this);
}

MessageRow::~MessageRow() = default;

// Deleting a layout item frees a nested row layout but not the widgets it arranged, so those are
// collected from the row's direct children instead.
void MessageRow::clear() {
    // The layout stays: only what it holds goes.
    while (QLayoutItem *item = _layout->takeAt(0))
        delete item;
    // Children go later, not now: the bind may come from one of their own handlers (a tap that
    // redraws the list).
    const auto children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *w : children)
        discardLater(w);
    // The column is among the widgets being discarded; while this is null the menu and
    // double-click handlers refuse to act.
    _column = nullptr;
}

// With no host and index -1, message() gives null and the hover handlers return early, so an
// unbound row can still receive events.
void MessageRow::unbind() {
    clear();
    _host = nullptr;
    _index = -1;
    _clientMsgID.clear();
    _mine = false;
    _kind = 0;
    setAccessibleName(QString());
}

// The host is kept by pointer and must stay alive until the row is unbound or bound elsewhere. An
// index outside the list makes at() throw, by which time the old content is already cleared.
void MessageRow::bind(ChatRowHost &host, int index) {
    clear();
    _host = &host;
    _index = index;
    const chatcore::Message &m = host.shown().at(std::size_t(index));
    // Copied so that message() can tell later whether the entry at this index is still the one
    // that was bound.
    _clientMsgID = qs(m.clientMsgID);
    const RowShape shape = rowShape(host, index);
    _mine = shape.mine;
    _kind = int(shape.kind);

    // A message that continues a run uses the group spacing above and below, in place of the full
    // row margins.
    if (shape.continues)
        _layout->setContentsMargins(rowsize::kSideMargin, rowsize::kGroupSpacing,
                                    rowsize::kSideMargin, rowsize::kGroupSpacing);
    else
        _layout->setContentsMargins(rowsize::kSideMargin, rowsize::kRowTop, rowsize::kSideMargin,
                                    rowsize::kRowBottom);
    _layout->setSpacing(8);

    if (shape.timeBar) _layout->addWidget(centred(formatChatTime(shape.time), "timeBar", this));

    if (shape.kind != RowKind::message) {
        const QString text = shape.kind == RowKind::notice ? systemNoticeText(m)
                             : shape.mine ? tl(QStringLiteral("你撤回了一条消息"))
                                          : tl(QStringLiteral("对方撤回了一条消息"));
        _layout->addWidget(centred(text, "notice", this));
        setAccessibleName(text);
        // Notices and recalled messages return with `_column` still null, so they offer neither a
        // menu nor a double-click action.
        return;
    }
    buildMessage(host, index, m, shape.mine, shape.continues, shape.senderName);
}

void MessageRow::buildMessage(ChatRowHost &host, int index, const chatcore::Message &m, bool mine,
                              bool continues, const QString &senderName) {
    const bool group = host.groupID().has_value();
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);

    // A continuation row keeps the avatar's place empty.
    QWidget *avatar = nullptr;
    if (!continues) {
        QString name = senderName;
        // Without a sender name, the avatar takes the user's own nickname, or the chat title for
        // the other side.
        if (name.isEmpty()) name = mine ? ImService::I().nickname : host.title();
        const QString id = m.sendID ? qs(m.sendID) : senderName;
        QString face;
        if (mine) {
            face = ImService::I().faceURL;
        } else if (m.sendID) {
            face = People::I().face(qs(m.sendID)).value_or(QString());
        }
        // The address carried in the message is the last resort, after the user's own face or the
        // one known for the sender's id.
        if (face.isEmpty()) face = qs(m.senderFaceUrl);
        avatar = new Avatar(name, id, rowsize::kAvatar, face, false, true, this);
        avatar->setObjectName(QStringLiteral("rowAvatar"));
    }

    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("bubbleColumn"));
    // This cap is also the width the text bubbles are fitted to below, so both must come from the
    // same value.
    column->setMaximumWidth(int(host.windowWidth() * rowsize::kColumnShare));
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kColumnSpacing);
    const Qt::Alignment side = mine ? Qt::AlignRight : Qt::AlignLeft;
    // Only the first row of a run by someone else in a group carries the name.
    if (group && !mine && !continues) {
        auto *name = rowLabel(senderName, kSmallPx, rowcolor::grey, column);
        name->setObjectName(QStringLiteral("senderName"));
        col->addWidget(name, 0, side);
    }
    const TranslationInputs tr = translationInputs(host, m, mine);
    QWidget *bubble = _content(host, m, mine, tr.translation, tr.noTranslation, column);
    for (auto *text : bubble->findChildren<TextBubble *>())
        text->fitTo(column->maximumWidth());
    // findChildren() searches below the bubble and does not include it, so a bubble that is itself
    // a text bubble has to be fitted separately.
    if (auto *text = qobject_cast<TextBubble *>(bubble)) text->fitTo(column->maximumWidth());
    // The call may return a different widget from the one passed in. The returned one is therefore
    // given the column as parent and placed in the layout.
    bubble = _withSendState(host, m, bubble);
    bubble->setParent(column);
    col->addWidget(bubble, 0, side);
    if (QWidget *chips = host.reactionChips(m, column)) col->addWidget(chips, 0, side);
    if (!group && mine) {
        // An empty result adds no mark at all, while false adds the grey ring; the two must not be
        // confused.
        if (auto read = _tick(host, index)) col->addWidget(new TickMark(*read, column), 0, side);
    }
    _column = column;

    // The stretch takes up the spare width: put first it pushes an own message to the right, put
    // last it keeps another's on the left.
    if (mine) {
        row->addStretch(1);
        row->addWidget(column, 0, Qt::AlignTop);
        row->addSpacing(rowsize::kAvatarGap);
        addAvatar(row, avatar);
    } else {
        addAvatar(row, avatar);
        row->addSpacing(rowsize::kAvatarGap);
        row->addWidget(column, 0, Qt::AlignTop);
        if (host.canReact(m)) {
            // The host is held as a raw pointer, so the action checks that the screen widget still
            // exists before using it. The message is captured by value because the list may have
            // changed by the time of the click.
            ChatRowHost *h = &host;
            QPointer<QWidget> screen(host.screen());
            auto *react = new HoverReactButton(
                host.hoverId(), _clientMsgID,
                [h, screen, m] {
                    if (screen) h->emojiReply(m);
                },
                this);
            row->addWidget(react, 0, Qt::AlignTop);
        }
        row->addStretch(1);
    }
    _layout->addLayout(row);
    setAccessibleName(senderName + QStringLiteral(": ") +
                      previewOf(m, false, ImService::I().userID));
}

// Finds the bound message again and gives null when the row is unbound, the list has become too
// short, or another message now stands at the index. The pointer leads into the host's own list,
// so callers copy the message before calling anything that may change that list.
const chatcore::Message *MessageRow::message() const {
    if (!_host || _index < 0) return nullptr;
    const auto &shown = _host->shown();
    // Checked before the access below, because operator[] does no bounds check.
    if (std::size_t(_index) >= shown.size()) return nullptr;
    const chatcore::Message &m = shown[std::size_t(_index)];
    // The screen's list may have moved on since the bind.
    if (qs(m.clientMsgID) != _clientMsgID) return nullptr;
    return &m;
}

int MessageRow::heightForWidth(int width) const {
    // Word-wrapped labels make the height depend on the width: a narrower row needs more lines.
    // Without such content the plain size hint is enough.
    if (_layout->hasHeightForWidth()) return _layout->totalHeightForWidth(width);
    return _layout->totalSizeHint().height();
}

QSize MessageRow::sizeHint() const { return _layout->totalSizeHint(); }

// Returns whether the menu was requested, so that callers can let the event travel on when it was
// not.
bool MessageRow::openMenu(std::optional<QPoint> global) {
    const chatcore::Message *m = message();
    if (!m || !_column || _kind != int(RowKind::message)) return false;
    // From the keyboard the menu opens over the middle of the bubble column.
    const QPoint at = global ? *global : _column->mapToGlobal(_column->rect().center());
    // The handler may redraw the list, which would leave `m` dangling while the menu is still
    // using it.
    const chatcore::Message copy = *m;
    _host->onLongPress(copy, at);
    return true;
}

void MessageRow::contextMenuEvent(QContextMenuEvent *event) {
    std::optional<QPoint> global;
    if (event->reason() != QContextMenuEvent::Keyboard) {
        // A right click must land on the bubble column. Beside it, the event is ignored and passes
        // to the parent widget. The column is a direct child of the row, so its geometry and the
        // event position share coordinates.
        if (!_column || !_column->geometry().contains(event->pos())) {
            event->ignore();
            return;
        }
        global = event->globalPos();
    }
    // An event left unaccepted goes on to the parent, for example when the row has gone stale
    // since the bind.
    event->setAccepted(openMenu(global));
}

void MessageRow::keyPressEvent(QKeyEvent *event) {
    // The comparison is exact: F10 with Shift and Ctrl together does not count.
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && openMenu(std::nullopt)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MessageRow::mouseDoubleClickEvent(QMouseEvent *event) {
    const chatcore::Message *m = message();
    if (!m || !_column || event->button() != Qt::LeftButton ||
        !_column->geometry().contains(event->pos())) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The shortcut is for other people's messages that are not text and that the host allows
    // reactions on; all other double clicks get the default handling.
    if (!_mine && m->contentType != ctype::text && _host->canReact(*m)) {
        event->accept();
        // Copied for the same reason as in openMenu(): the reply may change the list that `m`
        // points into.
        const chatcore::Message copy = *m;
        _host->emojiReply(copy);
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// g++ 12 reports a disengaged std::optional<QString> as "maybe uninitialized" when it is moved
// into the notifier; it is not read there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void MessageRow::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    if (!_host || _index < 0) return;
    std::optional<QString> id;
    // A message without an id publishes "nothing hovered" rather than an empty string, which would
    // match a button whose own id is empty.
    if (!_clientMsgID.isEmpty()) id = _clientMsgID;
    _host->hoverId().setValue(std::move(id));
}

void MessageRow::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    if (!_host || _index < 0) return;
    // Clears the hover only while it is still this row's. If the next row has already written its
    // id, clearing here would hide that row's button.
    if (_host->hoverId().value() == std::optional<QString>(_clientMsgID))
        _host->hoverId().setValue(std::optional<QString>());
}
#pragma GCC diagnostic pop

} // namespace sarn
