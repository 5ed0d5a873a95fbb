/*
 * Shows the page's messages as a bottom-up list whose rows are ChatItem widgets, each wrapping a
 * MessageRow. ChatList holds no messages itself: counting, keys and binding all read the page's
 * shown list. An item remembers just an index and looks its message up again when it paints, is
 * clicked or changes height. Binding also tells the page which item carries the highlight, and the
 * page waits for that before centring the message. Multi-select mode, read from the page's
 * selection, narrows the row to make room for a check mark and turns clicks into toggles.
 */
#include "app/chat/chat_list.h"

#include "app/chat/chat_page.h"
#include "app/chat/multi_select.h"
#include "app/chat/rows/message_row.h"
#include "app/ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace sarn {

namespace {

// Opacity of the primary-colour tint behind a highlighted row and a menu-opened row.
constexpr double kHighlightTint = 0.15;
constexpr double kMenuTint = 0.12;
constexpr int kCheckSize = 20;

// Gives null for an index outside the shown list, including the -1 of an unbound item. The pointer
// leads into that list, so use it before the list changes.
const chatcore::Message *messageAt(const ChatPage &page, int index) {
    if (index < 0 || index >= static_cast<int>(page.shown().size())) return nullptr;
    return &page.shown()[static_cast<std::size_t>(index)];
}

// The selection mark of one message: an empty circle, or a filled check in the primary colour.
class CheckMark : public QWidget {
public:
    using QWidget::QWidget;
    // When false nothing is painted, but the column keeps its width, so rows stay aligned.
    bool forwardable = false;
    bool selected = false;

protected:
    void paintEvent(QPaintEvent *) override {
        if (!forwardable) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred in the widget; dividing by 2.0 keeps half pixels, so a width of 41 gives a left
        // edge of 10.5.
        const QRectF r((width() - kCheckSize) / 2.0, (height() - kCheckSize) / 2.0, kCheckSize,
                       kCheckSize);
        if (!selected) {
            p.setPen(QPen(colors::textSecondary, 1.5));
            // The inset keeps the outline inside the square, as a 1.5 pen reaches 0.75 beyond its
            // path.
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colors::brand);
        p.drawEllipse(r);
        QPainterPath tick;
        // Fractions of the square: at size 20 the tick runs from (5.4, 10.4) through (8.8, 13.6)
        // to (14.8, 6.8).
        tick.moveTo(r.left() + r.width() * 0.27, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.68);
        tick.lineTo(r.left() + r.width() * 0.74, r.top() + r.height() * 0.34);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
};

} // namespace

// --- ChatItem --------------------------------------------------------------------------------

ChatItem::ChatItem(ChatPage &page, QWidget *parent) : QWidget(parent), _page(page) {
    setObjectName("ChatItem");
    _row = new MessageRow(this);
}

QWidget *ChatItem::ensureCheck() {
    if (!_check) {
        // Made the first time the item is bound in multi-select mode; most items never are.
        _check = new CheckMark(this);
        _check->setObjectName("ChatItemCheck");
    }
    return _check;
}

void ChatItem::bind(int index) {
    _index = index;
    const auto *m = messageAt(_page, index);
    if (!m) return;
    const std::string id = m->clientMsgID.value_or(std::string());
    const MultiSelect &selection = _page.selection();
    // An existing mark is updated outside the mode too, or a reused item would keep showing it
    // after the mode ends.
    if (selection.active() || _check) {
        auto *check = static_cast<CheckMark *>(ensureCheck());
        check->setVisible(selection.active());
        check->forwardable = selection.selectable(*m);
        check->selected = selection.isSelected(id);
        check->update();
    }
    // In multi-select mode the row takes no pointer input: a click selects.
    _row->setAttribute(Qt::WA_TransparentForMouseEvents, selection.active());
    static_cast<MessageRow *>(_row)->bind(_page.rows(), index);
    const auto &highlightId = _page.highlightId();
    // Reported for unhighlighted items as well: that lets the page drop its key when this item
    // held it.
    _page.rowBound(this, highlightId && !id.empty() && *highlightId == id);
    setProperty("messageId", QString::fromStdString(id));
    // The mode may have changed the column without any resize, so the parts are placed again here.
    layoutParts();
    update();
}

// Changes the index alone, without the selection, highlight and layout work of bind.
void ChatItem::moveTo(int index) {
    _index = index;
    static_cast<MessageRow *>(_row)->moveTo(index);
}

void ChatItem::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

void ChatItem::layoutParts() {
    const int column = _page.selection().active() ? MultiSelect::kCheckColumn : 0;
    if (_check) _check->setGeometry(0, 0, column, height());
    _row->setGeometry(column, 0, std::max(0, width() - column), height());
}

// With -1 the message lookup gives null, so painting and clicks on an unbound item do nothing.
void ChatItem::unbind() {
    _index = -1;
    static_cast<MessageRow *>(_row)->unbind();
}

// Must take off the same column as layoutParts, or the row would be measured at a width it is not
// given.
int ChatItem::heightForWidth(int width) const {
    const int column = _page.selection().active() ? MultiSelect::kCheckColumn : 0;
    const int w = std::max(1, width - column);
    return _row->hasHeightForWidth() ? _row->heightForWidth(w) : _row->sizeHint().height();
}

void ChatItem::paintEvent(QPaintEvent *) {
    const auto *m = messageAt(_page, _index);
    // Two empty optionals compare equal, so without this check a message with no id would be
    // tinted whenever no highlight is set.
    if (!m || !m->clientMsgID || m->clientMsgID->empty()) return;
    double tint = 0;
    if (_page.highlightId() == m->clientMsgID)
        tint = kHighlightTint;
    else if (_page.menuMessageId() == m->clientMsgID)
        tint = kMenuTint;
    if (tint <= 0) return;
    QColor c = colors::brand;
    c.setAlphaF(tint);
    QPainter(this).fillRect(rect(), c);
}

// A row whose content changed size asks for layout; if the height it now needs differs from the
// one it has, the list is told to measure it again.
bool ChatItem::event(QEvent *event) {
    if (event->type() == QEvent::LayoutRequest && _index >= 0 && isVisible() &&
        heightForWidth(width()) != height()) {
        // The list is two parents up, with the scroll area's viewport in between.
        QPointer<ChatList> list =
            qobject_cast<ChatList *>(parentWidget() ? parentWidget()->parentWidget() : nullptr);
        const auto *m = messageAt(_page, _index);
        if (list && m && m->clientMsgID && !m->clientMsgID->empty()) {
            // After this event: measuring may recycle this very row.
            QMetaObject::invokeMethod(
                list.data(),
                [list, id = *m->clientMsgID] {
                    // Looked up by id when the call runs, since arrivals may have shifted the
                    // index by then.
                    if (list) list->invalidate(list->indexOfId(id));
                },
                Qt::QueuedConnection);
        }
    }
    return QWidget::event(event);
}

void ChatItem::mousePressEvent(QMouseEvent *event) {
    // In multi-select mode the item takes the whole click; the row beneath takes no input.
    if (_page.selection().active())
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

// Toggles on a left-button release; other buttons leave the selection alone.
void ChatItem::mouseReleaseEvent(QMouseEvent *event) {
    QWidget::mouseReleaseEvent(event);
    if (!_page.selection().active() || event->button() != Qt::LeftButton) return;
    if (const auto *m = messageAt(_page, _index)) _page.selection().toggle(*m);
}

// --- ChatList --------------------------------------------------------------------------------

ChatList::ChatList(ChatPage &page, QWidget *parent)
    : kit::VirtualList(nullptr, parent), _page(page) {
    setObjectName("ChatList");
    // Index 0 is the newest message, so this puts the latest one at the lower edge.
    setBottomUp(true);
    // The list is its own source. It is set here, not passed to the base constructor, because the
    // overrides and _page are not ready at that point.
    setSource(this);
}

// Others' bubbles are white: the list lies on the page colour so that they stand out. Painted
// here, as the program's style sheet replaces the viewport's palette.
void ChatList::paintEvent(QPaintEvent *event) {
    QPainter p(viewport());
    p.fillRect(event->rect(), colors::pageBackground);
}

int ChatList::count() const { return static_cast<int>(_page.shown().size()); }

// The index must be in range. For a message without an id, index 3 of 10 gives "~7", and after one
// arrival index 4 of 11 gives "~7" again.
QString ChatList::key(int index) const {
    const auto &m = _page.shown()[static_cast<std::size_t>(index)];
    if (m.clientMsgID && !m.clientMsgID->empty()) return QString::fromStdString(*m.clientMsgID);
    // A message without a client id keeps its place counted from the oldest end, which arrivals
    // at the newest end do not change.
    return QStringLiteral("~%1").arg(count() - index);
}

// Every row is made here as a ChatItem, which is what makes the casts in bindRow, unbindRow,
// moveRow and item valid.
QWidget *ChatList::createRow(QWidget *parent) { return new ChatItem(_page, parent); }

void ChatList::bindRow(QWidget *row, int index) { static_cast<ChatItem *>(row)->bind(index); }

void ChatList::unbindRow(QWidget *row) { static_cast<ChatItem *>(row)->unbind(); }

void ChatList::moveRow(QWidget *row, int index) { static_cast<ChatItem *>(row)->moveTo(index); }

void ChatList::openRowMenu(int index, QPoint at) {
    if (const auto *m = messageAt(_page, index)) _page.rows().onLongPress(*m, at);
}

// Scans from the newest and returns -1 when the id is not shown; a message with no id does not
// match.
int ChatList::indexOfId(const std::string &clientMsgID) const {
    for (int i = 0; i < count(); ++i)
        if (_page.shown()[static_cast<std::size_t>(i)].clientMsgID == clientMsgID) return i;
    return -1;
}

ChatItem *ChatList::item(int index) const { return static_cast<ChatItem *>(rowWidget(index)); }

} // namespace sarn
