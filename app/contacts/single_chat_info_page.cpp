/*
 * Shows one chat partner's details and redraws the whole scrolling part from the page's fields and
 * the shared stores. The constructor builds the fixed frame, draws once with default values, then
 * starts loads that call rebuild() when they have something to show. Taps start coroutines that
 * wait for a dialog, a search or the IM core, and those that use the page afterwards first check
 * that it still exists. A result leaves through _finish() as an action text or a message's JSON,
 * and open() turns it back into a typed result.
 */
#include "app/contacts/single_chat_info_page.h"

#include "app/contacts/info_parts.h"
#include "app/ui/text_dialogs.h"
#include "app/l10n/l10n.h"
#include "app/signed_in.h"
#include "app/side_server/translator_api.h"
#include "app/stores/people.h"
#include "app/stores/remarks.h"
#include "app/translation/trans_prefs.h"
#include "app/ui/app_bar.h"
#include "app/ui/avatar.h"
#include "app/ui/theme.h"
#include "app/translation/trans_mode_sheet.h"
#include "app/ui/page_frame.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/clock.h"
#include "kit/errors.h"
#include "kit/ui/guard.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace sarn {

namespace {

// These texts travel from _finish() to open(), which accepts no other strings, so a new action has
// to be added to the check there too.
const QString kCleared = QStringLiteral("cleared");
const QString kBlock = QStringLiteral("block");
const QString kReport = QStringLiteral("report");

QLabel *label(const QString &text, const QString &name, const QString &style, QWidget *parent) {
    auto *l = new kit::PlainLabel(text, parent);
    l->setObjectName(name);
    l->setStyleSheet(style);
    l->setWordWrap(true);
    return l;
}

QPushButton *smallLink(const QString &text, const QString &name, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("font-size: 12px; color: %1;").arg(colors::textSecondary.name()));
    return b;
}

} // namespace

std::optional<QString> orgPath(std::int64_t unitID, const std::map<std::int64_t, OrgUnit> &units) {
    auto it = units.find(unitID);
    // Tested before the climb so that an unknown unit gives no value rather than an empty path;
    // _loadOrg() leaves such units out.
    if (it == units.end()) return std::nullopt;
    QStringList names;
    std::optional<std::int64_t> next = unitID;
    // With unit 1 "A" at the top and unit 2 "B" under it, starting at 2 collects "B", then puts
    // "A" in front, giving "A / B". The level limit also ends a loop of parents.
    while (next && int(names.size()) < SingleChatInfoPage::kMaxOrgLevels) {
        auto found = units.find(*next);
        if (found == units.end()) break;
        names.prepend(found->second.name);
        next = found->second.parentId;
    }
    return names.join(QStringLiteral(" / "));
}

SingleChatInfoPage::SingleChatInfoPage(QString userID_, QString title_,
                                       std::optional<QString> conversationID_, bool blocked_,
                                       QWidget *parent)
    : QWidget(parent), userID(std::move(userID_)), title(std::move(title_)),
      conversationID(std::move(conversationID_)), blocked(blocked_) {
    paintPage(this, QStringLiteral("SingleChatInfoPage"), colors::pageBackground);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppBar(tl(QStringLiteral("详细资料")), true, this));
    _scroll = columnScrollArea(this, QStringLiteral("SingleInfoScroll"));
    col->addWidget(_scroll, 1);

    auto *bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, 8, 0, 16);
    bottom->addStretch(1);
    auto *block = smallLink(blocked ? tl(QStringLiteral("取消拉黑")) : tl(QStringLiteral("拉黑")),
                            QStringLiteral("SingleBlock"), this);
    // Both captions send the same "block" text. The result does not say whether blocking or
    // unblocking was chosen, so the receiver has to tell that from the blocked state it passed in.
    connect(block, &QPushButton::clicked, this, [this] { _finish(kBlock.toStdString()); });
    bottom->addWidget(block);
    bottom->addWidget(label(QStringLiteral("·"), QStringLiteral("SingleDot"),
                            QStringLiteral("color: %1;").arg(colors::textSecondary.name()), this));
    auto *report = smallLink(tl(QStringLiteral("举报")), QStringLiteral("SingleReport"), this);
    connect(report, &QPushButton::clicked, this, [this] { _finish(kReport.toStdString()); });
    bottom->addWidget(report);
    bottom->addStretch(1);
    col->addLayout(bottom);

    const auto again = [this] { rebuild(); };
    // The destructor removes these connections by position: 0 is Remarks, 1 is People, 2 is
    // TransPrefs. Keep both places in the same order when adding or moving one.
    _listeners.push_back(Remarks::I().addListener(again, this));
    _listeners.push_back(People::I().addListener(again, this));
    _listeners.push_back(TransPrefs::I().addListener(again, this));
    // Needs _scroll, created above. Drawing before the loads start gives the page content at once,
    // with both switches disabled and no organisation card until their data arrives.
    rebuild();
    kit::launch(People::I().refresh(), "people");
    kit::launch(_loadConv(), "info conversation");
    kit::launch(_loadOrg(), "info organisation");
}

SingleChatInfoPage::~SingleChatInfoPage() {
    Remarks::I().removeListener(_listeners[0]);
    People::I().removeListener(_listeners[1]);
    TransPrefs::I().removeListener(_listeners[2]);
}

kit::Task<std::optional<SingleChatInfoResult>>
SingleChatInfoPage::open(QWidget *context, QString userID, QString title, bool blocked,
                         std::optional<QString> conversationID) {
    // The context may be null or lie outside a navigator; the app-wide navigator is the second
    // choice. With neither, no page is created and the result is empty.
    kit::Navigator *nav = context ? kit::Navigator::of(context) : nullptr;
    if (!nav) nav = navigatorKey().currentState();
    if (!nav) co_return std::nullopt;
    auto shown = nav->push(new SingleChatInfoPage(std::move(userID), std::move(title),
                                                  std::move(conversationID), blocked));
    // Suspends until the page is closed. A string is an action and an object is a chosen message;
    // other values, such as null, mean that nothing was chosen.
    kit::Value result = co_await std::move(shown);
    if (result.is_string()) {
        const QString action = kit::toQString(result.get<std::string>());
        if (action == kCleared || action == kBlock || action == kReport)
            co_return SingleChatInfoResult{std::nullopt, action};
        co_return std::nullopt;
    }
    if (!result.is_object()) co_return std::nullopt;
    // A message that cannot be parsed counts as no result, so the exception does not reach the
    // code waiting on open().
    try {
        co_return SingleChatInfoResult{Message::fromJson(result), QString()};
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QString SingleChatInfoPage::displayName() const { return Remarks::I().of(userID).value_or(title); }

// Pops only while this page is on top of its navigator. Otherwise a second click, or a task
// finishing late, could close a different page; in that case the result is dropped.
void SingleChatInfoPage::_finish(kit::Value result) {
    if (auto *nav = kit::Navigator::of(this); nav && nav->top() == this)
        nav->pop(std::move(result));
}

kit::Task<> SingleChatInfoPage::_loadConv() {
    // The page can be destroyed while a coroutine waits. The QPointer turns null then, so it is
    // checked after each wait before a member is used.
    QPointer<SingleChatInfoPage> self(this);
    try {
        // Looks the conversation up by user id, so it works without a conversationID. The wait is
        // limited to kLookupMs, 8000 ms, and a timeout is handled like other failures.
        auto lookup = chatcore::ChatCore::iMManager().conversationManager.getOneConversation(
            userID.toStdString());
        auto limited = kit::withTimeout(std::move(lookup), kLookupMs);
        chatcore::ConversationInfo info = co_await std::move(limited);
        KIT_GUARD(self);
        pinned = info.isPinned.value_or(false);
        // A missing option counts as kNotify, so not muted. Any other value than 0 shows as muted,
        // 1 as well as 2, whereas _set() writes only 0 or 2.
        muted = info.recvMsgOpt.value_or(kNotify) != kNotify;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("info: load conversation failed: ") +
                                  QString::fromStdString(kit::describe(std::current_exception()));
    }
    // The failure path arrives here too and has not passed the guard inside the try block, hence
    // the second one.
    KIT_GUARD(self);
    // Set after a failed lookup as well, so the switches do not stay locked for good. They then
    // show whatever pinned and muted held before.
    loaded = true;
    rebuild();
}

kit::Task<> SingleChatInfoPage::_loadOrg() {
    QPointer<SingleChatInfoPage> self(this);
    // Copied into the coroutine so that the comparison below does not read a member of a page that
    // may be gone by then.
    const QString user = userID;
    try {
        auto fetch = TranslatorApi::directoryFull(SignedIn::I().imToken);
        std::optional<Directory> directory = co_await std::move(fetch);
        if (!directory) {
            qDebug().noquote() << QStringLiteral("info: directory unavailable");
            co_return;
        }
        // orgPath() looks up each parent by id, so the list is turned into a map first instead of
        // being searched at every level.
        std::map<std::int64_t, OrgUnit> units;
        for (const OrgUnit &u : directory->units)
            units[u.id] = u;
        for (const Member &m : directory->members) {
            if (m.userID != user || !self) continue;
            QStringList paths;
            // A member can belong to several units and gets one path for each known one. Ids
            // without a unit add nothing.
            for (std::int64_t id : m.unitIds)
                if (auto path = orgPath(id, units)) paths << *path;
            self->orgPaths = paths;
            self->position = m.title;
            self->rebuild();
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("info: load org failed: ") +
                                  QString::fromStdString(kit::describe(std::current_exception()));
    }
}

// `pin` selects the setting and `value` its new state: _set(true, false) unpins, while _set(false,
// true) sends kMuted, which is 2. The field changes only after the core has accepted the call, so
// a failure leaves the old state in place.
kit::Task<> SingleChatInfoPage::_set(bool pin, bool value) {
    if (!conversationID) co_return;
    QPointer<SingleChatInfoPage> self(this);
    auto &conversations = chatcore::ChatCore::iMManager().conversationManager;
    bool ok = true;
    try {
        auto change = pin ? conversations.pinConversation(conversationID->toStdString(), value)
                          : conversations.setConversationRecvMessageOpt(
                                conversationID->toStdString(), value ? kMuted : kNotify);
        co_await std::move(change);
    } catch (...) {
        // Only noted here, so that success and failure both pass the guard below before the page
        // is used.
        ok = false;
    }
    KIT_GUARD(self);
    if (!ok) {
        snackBarsOf(this)->show(tl(QStringLiteral("操作失败，请稍后再试")));
        // Draws the switches again from the fields, which the failed call left unchanged.
        rebuild();
        co_return;
    }
    (pin ? pinned : muted) = value;
    rebuild();
}

kit::Task<> SingleChatInfoPage::_search() {
    // Does nothing without a conversation to search or when no search screen is registered.
    if (!conversationID || !screens().chatSearch) co_return;
    QPointer<SingleChatInfoPage> self(this);
    auto searching = screens().chatSearch(this, *conversationID);
    std::optional<Message> picked = co_await std::move(searching);
    KIT_GUARD(self);
    // Picking a message closes this page too, and open() hands the message to its caller. Leaving
    // the search without a pick keeps this page open.
    if (picked) _finish(picked->toJson());
}

kit::Task<> SingleChatInfoPage::_editRemark() {
    // Copied before the wait because saving goes on even if the page has closed meanwhile. Nothing
    // after the wait touches the page, so no guard is needed; the redraw comes through the Remarks
    // listener.
    const QString user = userID;
    auto asking = askText(this, {tl(QStringLiteral("设置备注")),
                                 Remarks::I().of(userID).value_or(QString()),
                                 title,
                                 kRemarkLimit,
                                 1,
                                 false,
                                 {}});
    std::optional<QString> typed = co_await std::move(asking);
    // No value means the dialog was cancelled. An emptied text is still a value and is passed on
    // to Remarks.
    if (!typed) co_return;
    auto saving = Remarks::I().set(user, *typed);
    co_await std::move(saving);
}

kit::Task<> SingleChatInfoPage::_clear() {
    QPointer<SingleChatInfoPage> self(this);
    auto asking = kit::showMessageDialog(
        this, QString(),
        tl(QStringLiteral("清空与 {0} 的聊天记录？仅清除本机，对方不受影响。"),
           {title.toStdString()}),
        {{tl(QStringLiteral("取消")), false}, {tl(QStringLiteral("清空")), true, true}});
    kit::Value answer = co_await std::move(asking);
    // The buttons answer false and true. A dialog closed in another way may give a value that is
    // not boolean, which counts as a refusal.
    const bool confirmed = answer.is_boolean() && answer.get<bool>();
    if (!confirmed || !self || !conversationID) co_return;
    bool ok = true;
    try {
        auto clearing =
            chatcore::ChatCore::iMManager().conversationManager.clearConversationAndDeleteAllMsg(
                conversationID->toStdString());
        co_await std::move(clearing);
    } catch (...) {
        ok = false;
    }
    // The page may also have closed during the clearing, after the check above. Success ends the
    // page with "cleared", while failure keeps it open with a message.
    KIT_GUARD(self);
    if (ok)
        _finish(kCleared.toStdString());
    else
        snackBarsOf(this)->show(tl(QStringLiteral("操作失败，请稍后再试")));
}

QWidget *SingleChatInfoPage::_header(QWidget *parent) {
    auto *card = new InfoCard(parent);
    auto *box = new QWidget();
    box->setObjectName(QStringLiteral("SingleHeader"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(16, 20, 16, 18);
    col->setSpacing(6);
    // The avatar is built from the title even when a remark exists; only the name below it
    // switches to the remark.
    auto *avatar = new Avatar(title, userID, kAvatar, People::I().face(userID).value_or(QString()),
                              false, true, box);
    avatar->setObjectName(QStringLiteral("SingleAvatar"));
    col->addWidget(avatar, 0, Qt::AlignHCenter);
    auto *name = label(displayName(), QStringLiteral("SingleName"),
                       QStringLiteral("font-size: 18px; font-weight: 600;"), box);
    name->setAlignment(Qt::AlignHCenter);
    col->addWidget(name);
    // With a remark, the large name shows the remark and this line keeps the title visible.
    // Without one, the name already is the title and the line would repeat it.
    if (Remarks::I().of(userID)) {
        auto *nick = label(
            tl(QStringLiteral("昵称：{0}"), {title.toStdString()}),
            QStringLiteral("SingleNickname"),
            QStringLiteral("font-size: 13px; color: %1;").arg(colors::textSecondary.name()), box);
        nick->setAlignment(Qt::AlignHCenter);
        col->addWidget(nick);
    }
    auto *id =
        label(QStringLiteral("ID: ") + userID, QStringLiteral("SingleId"),
              QStringLiteral("font-size: 12px; color: %1;").arg(colors::textSecondary.name()), box);
    id->setAlignment(Qt::AlignHCenter);
    // Lets the user select the id with the mouse to copy it.
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(id);
    card->addRow(box);
    return card;
}

// Expects at least one of orgPaths and position to be filled, which rebuild() checks; otherwise
// the card would be blank.
QWidget *SingleChatInfoPage::_org(QWidget *parent) {
    auto *card = new InfoCard(parent);
    auto *box = new QWidget();
    box->setObjectName(QStringLiteral("SingleOrg"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(4);
    const QString heading =
        QStringLiteral("font-size: 12px; color: %1;").arg(colors::textSecondary.name());
    const QString body = QStringLiteral("font-size: 14px; color: %1;").arg(colors::text.name());
    if (!orgPaths.isEmpty()) {
        col->addWidget(
            label(tl(QStringLiteral("所属组织")), QStringLiteral("SingleOrgLabel"), heading, box));
        for (const QString &path : orgPaths)
            col->addWidget(label(path, QStringLiteral("SingleOrgPath"), body, box));
    }
    if (!position.isEmpty()) {
        // The gap separates the two sections, so it is left out when the position stands alone.
        if (!orgPaths.isEmpty()) col->addSpacing(10);
        col->addWidget(
            label(tl(QStringLiteral("职务")), QStringLiteral("SinglePositionLabel"), heading, box));
        col->addWidget(label(position, QStringLiteral("SinglePosition"), body, box));
    }
    card->addRow(box);
    return card;
}

QCheckBox *SingleChatInfoPage::_switch(const char *name, bool value, bool pin, QWidget *parent) {
    auto *box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(value);
    // Disabled until _loadConv() has ended, so that a click cannot act on a state not yet read.
    // Without a conversationID it stays disabled, as _set() would do nothing.
    box->setEnabled(loaded && conversationID.has_value());
    box->setCursor(Qt::PointingHandCursor);
    // The switch shows the state, not the click: it moves once the IM core has taken the change.
    connect(box, &QCheckBox::clicked, this, [this, box, value, pin](bool wanted) {
        // Qt has already flipped the box when clicked arrives, so this puts the old state back.
        // setChecked() does not emit clicked, so the handler is not entered again. `wanted` still
        // holds the flipped value and goes to _set().
        box->setChecked(value);
        kit::launch(_set(pin, wanted), "info switch");
    });
    return box;
}

// Replaces the content instead of updating it, so no row pointer may be kept across a call.
// Anything that must survive a redraw belongs in the page's fields or in a store.
void SingleChatInfoPage::rebuild() {
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("SingleInfoContent"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(InfoCard::kInset, 12, InfoCard::kInset, 12);
    col->setSpacing(12);
    col->addWidget(_header(content));
    // Left out until _loadOrg() has found something, and for good if the user has neither a known
    // unit nor a position.
    if (!orgPaths.isEmpty() || !position.isEmpty()) col->addWidget(_org(content));

    auto *settings = new InfoCard(content);
    auto *remark = new InfoRow(tl(QStringLiteral("备注")), QStringLiteral("SingleRemarkRow"));
    remark->setValue(Remarks::I().of(userID).value_or(tl(QStringLiteral("未设置"))));
    remark->setChevron(true);
    remark->setOnTap([this] { kit::launch(_editRemark(), "remark"); });
    settings->addRow(remark);
    auto *trans =
        new InfoRow(tl(QStringLiteral("译文显示方式")), QStringLiteral("SingleTransModeRow"));
    trans->setValue(transModeLabel(TransPrefs::I().mode()));
    trans->setChevron(true);
    // The page, not the tapped row, is passed as context: a store change while the sheet is open
    // redraws the content and deletes the row.
    trans->setOnTap([this] { kit::launch(showTransModeSheet(this), "trans mode sheet"); });
    settings->addRow(trans);
    auto *search =
        new InfoRow(tl(QStringLiteral("查找聊天记录")), QStringLiteral("SingleSearchRow"));
    search->setChevron(true);
    search->setOnTap([this] { kit::launch(_search(), "info search"); });
    settings->addRow(search);
    auto *pin = new InfoRow(tl(QStringLiteral("置顶聊天")), QStringLiteral("SinglePinRow"));
    pin->setTrailing(_switch("SinglePinSwitch", pinned, true, pin));
    settings->addRow(pin);
    auto *mute = new InfoRow(tl(QStringLiteral("消息免打扰")), QStringLiteral("SingleMuteRow"));
    mute->setTrailing(_switch("SingleMuteSwitch", muted, false, mute));
    settings->addRow(mute);
    col->addWidget(settings);

    auto *clearCard = new InfoCard(content);
    auto *clear = new InfoRow(tl(QStringLiteral("清空聊天记录")), QStringLiteral("SingleClearRow"));
    clear->setTitleColor(colors::error);
    clear->setChevron(true);
    clear->setOnTap([this] { kit::launch(_clear(), "clear history"); });
    clearCard->addRow(clear);
    col->addWidget(clearCard);
    col->addStretch(1);

    // Read before the old content is taken out, because the bar's range follows the content. It is
    // set again at the end, so a redraw caused by a listener does not throw the reader back to the
    // top.
    const int scrolled = _scroll->verticalScrollBar()->value();
    // The old content may be running the handler that led here: it goes once control returns.
    if (QWidget *old = _scroll->takeWidget()) {
        // takeWidget() hands ownership over; without it setWidget() would delete the old content
        // at once. Hiding keeps it from showing as a window of its own, since it no longer has a
        // parent.
        old->hide();
        old->deleteLater();
    }
    _scroll->setWidget(content);
    // The bar limits the value to its current range, so shorter content ends at its own bottom.
    _scroll->verticalScrollBar()->setValue(scrolled);
}

} // namespace sarn
