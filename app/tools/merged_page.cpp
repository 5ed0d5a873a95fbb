/*
 * Shows the messages of a merged history as a scrolling list under a title bar. The page copies
 * the messages and works out the forwarder's name once, in its constructor, then acts as the data
 * source of the virtual list. The list asks for a count and keys, has blank rows created and has
 * them bound to an index. Binding replaces the body widget of a row, so one row can serve
 * different messages in turn. The title is shortened again whenever its label is resized.
 */
#include "app/tools/merged_page.h"

#include "app/l10n/l10n.h"
#include "app/signed_in.h"
#include "app/stores/people.h"
#include "app/stores/remarks.h"
#include "app/text/time_format.h"
#include "app/tools/merged_body.h"
#include "app/ui/app_bar.h"
#include "app/ui/avatar.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "kit/ui/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kPadding = 16;
constexpr int kGap = 12;

// A missing value becomes an empty string, so callers test for missing and empty with one isEmpty.
QString qs(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

QLabel *smallLabel(const char *name, int px, QWidget *parent) {
    auto *label = new kit::PlainLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(colors::textSecondary.name()).arg(px));
    return label;
}

// The merged message's sender as this device names them: the signed-in user, a remark, the
// directory's nickname; only then the name the message carries, else the id.
QString forwarderName(const chatcore::Message &merged) {
    const QString sendID = qs(merged.sendID);
    // The empty test comes first: without it, a message with no sender would match an empty userID
    // and be named as the user.
    if (!sendID.isEmpty() && SignedIn::I().userID == sendID) return tl(QStringLiteral("我"));
    if (!sendID.isEmpty()) {
        // A remark beats the directory's nickname, and a member with an empty nickname is passed
        // over so that the name in the message gets its turn.
        if (auto remark = Remarks::I().of(sendID)) return *remark;
        const auto &members = People::I().members;
        if (auto it = members.find(sendID); it != members.end() && !it->second.nickname.isEmpty())
            return it->second.nickname;
    }
    const QString carried = qs(merged.senderNickname);
    return carried.isEmpty() ? sendID : carried;
}

} // namespace

// Builds only the frame; the labels and the avatar stay blank and there is no body until bind
// runs.
MergedRow::MergedRow(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MergedRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, 12, kPadding, 12);
    row->setSpacing(kGap);
    _avatar = new Avatar(this);
    _avatar->setObjectName(QStringLiteral("MergedAvatar"));
    row->addWidget(_avatar, 0, Qt::AlignTop);

    auto *col = new QVBoxLayout;
    col->setSpacing(4);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    _name = smallLabel("MergedName", 13, this);
    _forwardedBy = smallLabel("MergedForwardedBy", 11, this);
    _time = smallLabel("MergedTime", 11, this);
    line->addWidget(_name);
    // This label takes the spare width, which pushes the time to the right edge of the row.
    line->addWidget(_forwardedBy, 1);
    line->addWidget(_time);
    col->addLayout(line);
    // The body sits in its own holder so that bind can swap it without touching the other parts of
    // the row.
    _bodyHolder = new QWidget(this);
    auto *holder = new QVBoxLayout(_bodyHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_bodyHolder);
    row->addLayout(col, 1);
}

void MergedRow::bind(const chatcore::Message &m, const QString &forwarder) {
    const QString name = MergedPage::displayName(m);
    const QString sendID = qs(m.sendID);
    // The second argument falls back to the name when the message carries no sender id.
    _avatar->set(name, sendID.isEmpty() ? name : sendID, kAvatar, qs(m.senderFaceUrl), false,
                 false);
    _name->setText(name);
    _forwardedBy->setText(tl(QStringLiteral("由 {0} 转发"), {forwarder.toStdString()}));
    _time->setText(formatChatTime(m.sendTime.value_or(0)));
    // Deleted at once, so the layout never holds the old and the new body together; on the first
    // bind there is nothing to delete. A picture still loading is told by its QPointer that the
    // widget is gone.
    delete _body;
    _body = mergedBody(m, _bodyHolder);
    _bodyHolder->layout()->addWidget(_body);
    // A picture has a fixed width, and without an alignment the layout would centre it in the
    // wider row.
    if (auto *picture = qobject_cast<MergedPicture *>(_body))
        _bodyHolder->layout()->setAlignment(picture, Qt::AlignLeft);
    updateGeometry();
}

int MergedRow::heightForWidth(int width) const {
    // A row whose body is a picture has no height that depends on the width.
    QLayout *l = layout();
    // A box layout answers -1 to heightForWidth when none of its items depends on the width, so
    // the size hint is used then. Wrapped text does depend on it and takes the first branch.
    return l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
}

void MergedRow::paintEvent(QPaintEvent *) {
    // The divider starts past the avatar.
    QPainter p(this);
    p.setPen(QPen(colors::divider, 1));
    const int x = kPadding + kAvatar + kGap;
    // The last pixel row inside the widget is height() - 1; a line at height() would be clipped
    // away.
    p.drawLine(x, height() - 1, width(), height() - 1);
}

MergedPage::MergedPage(chatcore::Message message, QWidget *parent)
    : QWidget(parent), _message(std::move(message)) {
    paintPage(this, QStringLiteral("MergedPage"), Qt::white);
    const auto &merge = _message.mergeElem;
    // Only a missing title gets the default text; a title that is present but empty is used as it
    // is.
    _title = merge && merge->title ? QString::fromStdString(*merge->title)
                                   : tl(QStringLiteral("聊天记录"));
    // Without merged content the list stays empty. The messages and the forwarder are set before
    // setSource, because count and bindRow read them.
    if (merge && merge->multiMessage) _messages = *merge->multiMessage;
    _forwarder = forwarderName(_message);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new AppBar(_title, true, this);
    _titleLabel = bar->title();
    // The tooltip carries the full title, since the label itself may show a shortened one.
    kit::setPlainToolTip(_titleLabel, _title);
    // A label normally asks for the full width of its text, which would leave nothing to shorten.
    // With the Ignored policy the bar alone sets the width, so changing the text in fitTitle does
    // not change the width it was fitted to.
    _titleLabel->setMinimumWidth(1);
    _titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _titleLabel->installEventFilter(this);
    col->addWidget(bar);
    _list = new kit::VirtualList(nullptr, this);
    _list->setObjectName(QStringLiteral("MergedList"));
    _list->setSource(this);
    col->addWidget(_list, 1);
}

// Gives null when the list has no row widget for this index.
MergedRow *MergedPage::rowAt(int index) const {
    return qobject_cast<MergedRow *>(_list->rowWidget(index));
}

// Uses only what the message carries, nickname first and then id; unlike forwarderName, it looks
// up neither remarks nor the directory.
QString MergedPage::displayName(const chatcore::Message &m) {
    const QString nick = qs(m.senderNickname);
    return nick.isEmpty() ? qs(m.sendID) : nick;
}

bool MergedPage::eventFilter(QObject *watched, QEvent *event) {
    // The resize is only observed, and the event still goes on to the label.
    if (watched == _titleLabel && event->type() == QEvent::Resize) fitTitle();
    return QWidget::eventFilter(watched, event);
}

void MergedPage::fitTitle() {
    const int w = _titleLabel->width();
    if (w <= 0) return;
    // Shortens from the stored _title, not from the label's current text, so a wider label gets
    // back the characters it lost.
    _titleLabel->setText(_titleLabel->fontMetrics().elidedText(_title, Qt::ElideRight, w));
}

int MergedPage::count() const { return int(_messages.size()); }

// The position can serve as the key because _messages is not reordered after the constructor has
// filled it.
QString MergedPage::key(int index) const { return QString::number(index); }

QWidget *MergedPage::createRow(QWidget *parent) { return new MergedRow(parent); }

// The cast relies on createRow making nothing but MergedRow, and index must lie between 0 and
// count() - 1.
void MergedPage::bindRow(QWidget *row, int index) {
    static_cast<MergedRow *>(row)->bind(_messages[std::size_t(index)], _forwarder);
}

} // namespace sarn
