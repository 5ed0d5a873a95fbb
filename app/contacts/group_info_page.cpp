/*
 * Builds the information screen of a group and keeps it in step with its state. The constructor
 * shows a spinner and starts two independent loads, one for the member list and one for the
 * group's avatar and notice. A finished load stores its result in plain fields and calls
 * rebuild(), which discards the scrolled content and builds it again from those fields. What the
 * user may edit follows from the role level in the user's own member record. A message picked in
 * the search travels as JSON through the navigator's pop back to open(), which makes a Message of
 * it again.
 */
#include "app/contacts/group_info_page.h"

#include "app/contacts/info_parts.h"
#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/session/friendly_error.h"
#include "app/signed_in.h"
#include "app/translation/trans_prefs.h"
#include "app/ui/app_bar.h"
#include "app/ui/avatar.h"
#include "app/ui/flow_layout.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/translation/trans_mode_sheet.h"
#include "app/ui/page_frame.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kGap = 12; // between sections
constexpr int kCellWidth = 64;

// A missing value becomes an empty string, so the caller can no longer tell it from a field that
// is set but empty.
QString text(const std::optional<std::string> &s) {
    return QString::fromStdString(s.value_or(std::string()));
}

} // namespace

// `name` starts as a copy of the member `title`, not of the parameter, which has already been
// moved from by then. This relies on `title` being declared before `name` in the class.
GroupInfoPage::GroupInfoPage(QString groupID_, QString title_,
                             std::optional<QString> conversationID_, QWidget *parent)
    : QWidget(parent), groupID(std::move(groupID_)), title(std::move(title_)),
      conversationID(std::move(conversationID_)), name(title) {
    paintPage(this, QStringLiteral("GroupInfoPage"), colors::pageBackground);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _bar = new AppBar(QString(), true, this);
    col->addWidget(_bar);
    _spinner = new Spinner(28, colors::brand, this);
    _spinner->setObjectName(QStringLiteral("GroupInfoSpinner"));
    col->addWidget(_spinner, 1, Qt::AlignCenter);
    _scroll = columnScrollArea(this, QStringLiteral("GroupInfoScroll"));
    col->addWidget(_scroll, 1);
    // Registered only after the bar, spinner and scroll area exist, because rebuild() uses all
    // three.
    _transListener = TransPrefs::I().addListener([this] { rebuild(); }, this);
    // Puts the spinner up before either load has an answer, as `loading` starts out true.
    rebuild();
    kit::launch(_load(), "group members");
    kit::launch(_loadFace(), "group record");
}

// The listener captures `this`, so it is taken off before the page goes; a later change of the
// translation mode would otherwise call into a dead object.
GroupInfoPage::~GroupInfoPage() { TransPrefs::I().removeListener(_transListener); }

// Waits until the pushed page is popped. A result that is not a JSON object, or one that
// Message::fromJson rejects by throwing, counts as no message picked.
kit::Task<std::optional<chatcore::Message>>
GroupInfoPage::open(QWidget *context, QString groupID, QString title,
                    std::optional<QString> conversationID) {
    kit::Navigator *nav = context ? kit::Navigator::of(context) : nullptr;
    // Without a context, or with one outside any navigator, the app-wide navigator is used; if
    // that is missing too, no page is created.
    if (!nav) nav = navigatorKey().currentState();
    if (!nav) co_return std::nullopt;
    auto shown = nav->push(
        new GroupInfoPage(std::move(groupID), std::move(title), std::move(conversationID)));
    kit::Value result = co_await std::move(shown);
    if (!result.is_object()) co_return std::nullopt;
    try {
        co_return Message::fromJson(result);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Returns a pointer into `members` or `_ownRecord`, so it must not be kept across a reload of
// either. Null means that nobody is signed in or that the record is not known (yet).
const chatcore::GroupMembersInfo *GroupInfoPage::_mine() const {
    const auto &me = SignedIn::I().userID;
    if (!me) return nullptr;
    const std::string id = me->toStdString();
    for (const auto &m : members)
        if (m.userID == id) return &m;
    // The id is compared here as well, so a record looked up for one user is not taken for
    // another's.
    if (_ownRecord && _ownRecord->userID == id) return &*_ownRecord;
    return nullptr;
}

// An unknown record or a missing role level counts as level 0, which gives no rights. Level 60 may
// edit but is not the owner, so an administrator gets the editable rows together with the entry
// for quitting the group, not the one for dismissing it.
bool GroupInfoPage::_canRename() const {
    const auto *mine = _mine();
    const std::int64_t level = mine ? mine->roleLevel.value_or(0) : 0;
    return level == kOwner || level == kAdmin;
}

bool GroupInfoPage::_iAmOwner() const {
    const auto *mine = _mine();
    return mine && mine->roleLevel.value_or(0) == kOwner;
}

// An empty optional equals neither constant, so a missing level gives the empty string, just as an
// ordinary member's does; _cell() then leaves the role label out.
QString GroupInfoPage::_role(std::optional<std::int64_t> level) {
    if (level == kOwner) return tl(QStringLiteral("群主"));
    if (level == kAdmin) return tl(QStringLiteral("管理员"));
    return {};
}

// Fetches the member list and, if the signed-in user is not in it, that user's own record in a
// second request. The page is drawn after the first answer, so an administrator found only by the
// second sees the rows turn editable a moment later.
kit::Task<> GroupInfoPage::_load() {
    // The page may be destroyed while a request is pending, so the coroutine checks this pointer
    // after each await before it touches a field.
    QPointer<GroupInfoPage> self(this);
    auto &groups = chatcore::ChatCore::iMManager().groupManager;
    std::vector<chatcore::GroupMembersInfo> list;
    try {
        auto asked = groups.getGroupMemberList(groupID.toStdString());
        list = co_await std::move(asked);
    } catch (...) {
        // The text is made from the exception in flight, so this has to happen inside the handler.
        const QString failure = friendlyError(std::current_exception());
        KIT_GUARD(self);
        // Ending the loading state lets rebuild() draw the rest of the page under the error line.
        // The own record is not asked for after a failure.
        loading = false;
        error = tl(QStringLiteral("加载成员失败：{0}"), {failure.toStdString()});
        rebuild();
        co_return;
    }
    KIT_GUARD(self);
    members = std::move(list);
    loading = false;
    // Clears the error field too, so that rebuild() draws no error line above a list that has
    // arrived.
    error.reset();
    rebuild();
    const auto &me = SignedIn::I().userID;
    if (!me || _mine()) co_return;
    // Not on the loaded page: ask for the own record, so that the rights hold in large groups.
    std::vector<chatcore::GroupMembersInfo> own;
    try {
        auto asked = groups.getGroupMembersInfo(groupID.toStdString(), {me->toStdString()});
        own = co_await std::move(asked);
    } catch (...) {
        // Without it the user counts as a plain member.
        co_return;
    }
    KIT_GUARD(self);
    // `me` refers to the session's own value, which may have changed or been cleared during the
    // await, so it is tested again for each record.
    for (const auto &m : own)
        if (me && m.userID == me->toStdString()) {
            _ownRecord = m;
            rebuild();
            break;
        }
}

// Fills in the avatar and notice only; the name shown stays the one the page was opened with. A
// failed request or an empty answer leaves both fields as they were and shows no error.
kit::Task<> GroupInfoPage::_loadFace() {
    QPointer<GroupInfoPage> self(this);
    std::vector<chatcore::GroupInfo> infos;
    try {
        auto asked =
            chatcore::ChatCore::iMManager().groupManager.getGroupsInfo({groupID.toStdString()});
        infos = co_await std::move(asked);
    } catch (...) {
        co_return;
    }
    KIT_GUARD(self);
    if (infos.empty()) co_return;
    face = text(infos.front().faceURL);
    notice = text(infos.front().notification).trimmed();
    // If the member list is still loading, this call only refreshes the title and returns early;
    // the stored avatar and notice then appear with the rebuild that ends the loading.
    rebuild();
}

// Pops only while this page is on top, since pop() would otherwise close whichever page lies above
// it and hand that one the message.
void GroupInfoPage::_close(const Message &message) {
    if (auto *nav = kit::Navigator::of(this); nav && nav->top() == this) nav->pop(message.toJson());
}

// Does nothing without a conversation or a registered search screen. Leaving the search without a
// pick keeps this page open.
kit::Task<> GroupInfoPage::_search() {
    if (!conversationID || !screens().chatSearch) co_return;
    QPointer<GroupInfoPage> self(this);
    auto searching = screens().chatSearch(this, *conversationID);
    std::optional<Message> picked = co_await std::move(searching);
    KIT_GUARD(self);
    if (picked) _close(*picked);
}

QWidget *GroupInfoPage::_cell(const chatcore::GroupMembersInfo &m, QWidget *parent) {
    auto *cell = new QWidget(parent);
    cell->setObjectName(QStringLiteral("GroupMemberCell"));
    cell->setFixedWidth(kCellWidth);
    auto *col = new QVBoxLayout(cell);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    // The id stands in only when the nickname is missing; a nickname that is set but empty is
    // shown as empty.
    const QString shown = m.nickname ? text(m.nickname) : text(m.userID);
    auto *avatar =
        new Avatar(shown, text(m.userID), kCellAvatar, text(m.faceURL), false, true, cell);
    col->addWidget(avatar, 0, Qt::AlignHCenter);
    auto *label = new kit::PlainLabel(cell);
    label->setObjectName(QStringLiteral("GroupMemberName"));
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(colors::text.name()));
    label->setText(label->fontMetrics().elidedText(shown, Qt::ElideRight, kCellWidth));
    // The label's text may be cut to the cell's 64 pixels, so the whole name is kept in a
    // property.
    label->setProperty("full", shown);
    col->addWidget(label);
    const QString role = _role(m.roleLevel);
    if (!role.isEmpty()) {
        auto *r = new kit::PlainLabel(role, cell);
        r->setObjectName(QStringLiteral("GroupMemberRole"));
        r->setAlignment(Qt::AlignHCenter);
        r->setStyleSheet(
            QStringLiteral("font-size: 10px; color: %1;").arg(colors::textSecondary.name()));
        col->addWidget(r);
    }
    return cell;
}

QWidget *GroupInfoPage::_membersBox(QWidget *parent) {
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("GroupMembers"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one frame, so the white rounded background does not spread to the
    // cells inside it.
    box->setStyleSheet(
        QStringLiteral("QFrame#GroupMembers { background: #ffffff; border-radius: 16px; }"));
    auto *flow = new FlowLayout(box, 8, 12);
    flow->setContentsMargins(12, 14, 12, 14);
    for (const auto &m : members)
        flow->addWidget(_cell(m, box));
    auto *add = new QPushButton(box);
    add->setObjectName(QStringLiteral("GroupAddMember"));
    add->setFixedWidth(kCellWidth);
    add->setFlat(true);
    add->setCursor(Qt::PointingHandCursor);
    auto *addCol = new QVBoxLayout(add);
    addCol->setContentsMargins(0, 0, 0, 0);
    addCol->setSpacing(4);
    auto *plus = new kit::PlainLabel(QStringLiteral("+"), add);
    plus->setFixedSize(kCellAvatar, kCellAvatar);
    plus->setAlignment(Qt::AlignCenter);
    plus->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 10px; font-size: "
                                       "26px; color: %2;")
                            .arg(colors::divider.name(), colors::textSecondary.name()));
    addCol->addWidget(plus, 0, Qt::AlignHCenter);
    auto *addLabel = new kit::PlainLabel(tl(QStringLiteral("添加")), add);
    addLabel->setAlignment(Qt::AlignHCenter);
    addLabel->setStyleSheet(QStringLiteral("font-size: 12px;"));
    addCol->addWidget(addLabel);
    // A push button takes its size hint from its own text and icon, not from a layout placed in
    // it, so the height is added up by hand: avatar, column spacing, label. With a label 16 high
    // that is 52 + 4 + 16 = 72.
    add->setFixedHeight(kCellAvatar + 4 + addLabel->sizeHint().height());
    connect(add, &QPushButton::clicked, this,
            [this] { kit::launch(_addMembers(), "add members"); });
    flow->addWidget(add);
    return box;
}

// Safe to call after any change of state, once the constructor has made the three fixed children.
// The title is set before the early return, so it counts 0 members while the list is loading.
void GroupInfoPage::rebuild() {
    _bar->title()->setText(tl(QStringLiteral("群聊信息({0})"), {std::int64_t(members.size())}));
    _spinner->setVisible(loading);
    _scroll->setVisible(!loading);
    if (loading) return;
    const bool editor = _canRename();
    const bool owner = _iAmOwner();

    // Created without a parent and filled completely before the scroll area takes it over at the
    // end.
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("GroupInfoContent"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(InfoCard::kInset, 12, InfoCard::kInset, 24);
    col->setSpacing(kGap);

    if (error) {
        auto *line = new kit::PlainLabel(*error, content);
        line->setObjectName(QStringLiteral("GroupInfoError"));
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(colors::error.name()));
        col->addWidget(line);
    }
    col->addWidget(_membersBox(content));

    auto *card = new InfoCard(content);
    auto *faceRow = new InfoRow(tl(QStringLiteral("群头像")), QStringLiteral("GroupFaceRow"));
    // During an upload the spinner replaces the avatar and the row gets no tap handler, so a
    // second upload cannot be started from here; the chevron stays.
    if (uploading) {
        auto *busy = new Spinner(18, colors::brand, faceRow);
        busy->setObjectName(QStringLiteral("GroupFaceUploading"));
        faceRow->setTrailing(busy);
    } else {
        auto *avatar = new Avatar(name, groupID, kGroupAvatar, face.value_or(QString()), true,
                                  !editor, faceRow);
        avatar->setObjectName(QStringLiteral("GroupFaceAvatar"));
        faceRow->setTrailing(avatar);
    }
    faceRow->setChevron(editor);
    if (editor && !uploading) faceRow->setOnTap([this] { kit::launch(_pickFace(), "group face"); });
    card->addRow(faceRow);

    auto *nameRow = new InfoRow(tl(QStringLiteral("群聊名称")), QStringLiteral("GroupNameRow"));
    if (!editor) nameRow->setSubtitle(tl(QStringLiteral("仅群主或管理员可修改")));
    nameRow->setValue(name);
    nameRow->setChevron(editor);
    if (editor) nameRow->setOnTap([this] { kit::launch(_rename(), "group rename"); });
    card->addRow(nameRow);

    auto *noticeRow = new InfoRow(tl(QStringLiteral("群公告")), QStringLiteral("GroupNoticeRow"));
    QString oneLine = notice;
    // The pair goes first: "a\r\nb" becomes "a b", while replacing the two characters one by one
    // would leave two spaces.
    oneLine.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Only someone who can edit is told that no notice is set; others see an empty value.
    noticeRow->setValue(notice.isEmpty() ? (editor ? tl(QStringLiteral("未设置")) : QString())
                                         : oneLine);
    // A plain member can open a notice that exists, to read it in full, but an empty one gives
    // them an inert row.
    const bool noticeOpens = editor || !notice.isEmpty();
    noticeRow->setChevron(noticeOpens);
    if (noticeOpens) noticeRow->setOnTap([this] { kit::launch(_editNotice(), "group notice"); });
    card->addRow(noticeRow);
    col->addWidget(card);

    auto *transCard = new InfoCard(content);
    auto *transRow =
        new InfoRow(tl(QStringLiteral("译文显示方式")), QStringLiteral("GroupTransModeRow"));
    transRow->setValue(transModeLabel(TransPrefs::I().mode()));
    transRow->setChevron(true);
    transRow->setOnTap([this] { kit::launch(showTransModeSheet(this), "trans mode sheet"); });
    transCard->addRow(transRow);
    col->addWidget(transCard);

    if (conversationID) {
        auto *searchCard = new InfoCard(content);
        auto *searchRow =
            new InfoRow(tl(QStringLiteral("查找聊天记录")), QStringLiteral("GroupSearchRow"));
        searchRow->setChevron(true);
        searchRow->setOnTap([this] { kit::launch(_search(), "group search"); });
        searchCard->addRow(searchRow);
        col->addWidget(searchCard);
    }

    auto *leaveCard = new InfoCard(content);
    auto *leaveRow =
        new InfoRow(owner ? tl(QStringLiteral("解散群聊")) : tl(QStringLiteral("退出群聊")),
                    QStringLiteral("GroupLeaveRow"));
    leaveRow->setTitleColor(colors::error);
    leaveRow->setCentred();
    leaveRow->setOnTap([this] { kit::launch(_leave(), "group leave"); });
    leaveCard->addRow(leaveRow);
    col->addWidget(leaveCard);

    // The report button is left out for the owner, who would be reporting their own group.
    if (!owner) {
        auto *report = new QPushButton(tl(QStringLiteral("举报该群")), content);
        report->setObjectName(QStringLiteral("GroupReport"));
        report->setFlat(true);
        report->setCursor(Qt::PointingHandCursor);
        report->setStyleSheet(
            QStringLiteral("font-size: 12px; color: %1;").arg(colors::textSecondary.name()));
        connect(report, &QPushButton::clicked, this,
                [this] { kit::launch(_reportGroup(), "group report"); });
        col->addWidget(report, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);

    // The position is read before the old content is taken out, as the bar follows the content;
    // setValue() later limits it to the new range if the page has become shorter.
    const int scrolled = _scroll->verticalScrollBar() ? _scroll->verticalScrollBar()->value() : 0;
    // The old content may be running the handler that led here: it goes once control returns.
    if (QWidget *old = _scroll->takeWidget()) {
        old->hide();
        // QScrollArea::setWidget() deletes the widget it replaces at once, which is why the old
        // one is taken out first and left to the event loop.
        old->deleteLater();
    }
    _scroll->setWidget(content);
    _scroll->verticalScrollBar()->setValue(scrolled);
}

} // namespace sarn
