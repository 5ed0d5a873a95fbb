/*
 * Builds the contacts tab and keeps it in step with the directory. load() fetches the directory,
 * apply() stores the reply in _state and the model, and rebuild() derives texts and visibility
 * from both. Typing in the search box changes the query and goes straight to rebuild(), without a
 * new fetch. The first load, the retry button, the pull gesture and the refresh key share the same
 * load(), and an alias change re-reads the names before rebuilding.
 */
#include "app/contacts/contacts_tab.h"

#include "app/ui/icons.h"
#include "app/contacts/contact_rows.h"
#include "app/contacts/contacts_model.h"
#include "app/contacts/create_group_page.h"
#include "app/contacts/entry_row.h"
#include "app/contacts/groups_page.h"
#include "app/contacts/new_chat.h"
#include "app/contacts/org_page.h"
#include "app/desktop/chat_pane.h"
#include "app/l10n/l10n.h"
#include "app/signed_in.h"
#include "app/side_server/translator_api.h"
#include "app/stores/people.h"
#include "app/stores/remarks.h"
#include "app/ui/empty_state.h"
#include "app/ui/pull_refresh.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "kit/ui/guard.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace sarn {

ContactsTab::ContactsTab(QWidget *parent) : QWidget(parent) {
    paintPage(this, QStringLiteral("ContactsTab"), Qt::white);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 12, 0);
    barRow->setSpacing(8);
    auto *title = new kit::PlainLabel(tl(QStringLiteral("通讯录")), bar);
    title->setObjectName(QStringLiteral("ContactsTitle"));
    title->setStyleSheet(
        QStringLiteral("font-size: 22px; font-weight: 700; color: %1;").arg(colors::text.name()));
    barRow->addWidget(title);
    _count = new kit::PlainLabel(bar);
    _count->setObjectName(QStringLiteral("ContactsCount"));
    _count->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 9px; "
                                         "padding: 0 8px; font-size: 12px; font-weight: 600;")
                              .arg(colors::paleGreen.name(), colors::brand.name()));
    _count->setFixedHeight(18);
    barRow->addWidget(_count, 0, Qt::AlignVCenter);
    barRow->addStretch(1);
    _add = new QToolButton(bar);
    _add->setObjectName(QStringLiteral("ContactsAdd"));
    _add->setToolTip(tl(QStringLiteral("添加同事")));
    _add->setIcon(icon(IconKind::personAdd, colors::text));
    _add->setIconSize(QSize(24, 24));
    _add->setFixedSize(40, 40);
    _add->setAutoRaise(true);
    _add->setCursor(Qt::PointingHandCursor);
    connect(_add, &QToolButton::clicked, this,
            [this] { kit::launch(promptStartChat(this), "add colleague"); });
    barRow->addWidget(_add);
    col->addWidget(bar);

    SearchBox box = searchBox(QStringLiteral("ContactsSearch"), tl(QStringLiteral("搜索")), this);
    _search = box.field;
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The model expects the query in this form, so it is normalised here, once per edit.
        _state.query = text.trimmed().toLower();
        rebuild();
    });
    col->addWidget(box.holder);

    _entries = new QWidget(this);
    auto *entries = new QVBoxLayout(_entries);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(0);
    _org = new EntryRow(IconKind::orgTree, tl(QStringLiteral("组织架构")),
                        QStringLiteral("ContactsOrgEntry"), _entries);
    connect(_org, &QAbstractButton::clicked, this, [this] {
        // Copied at the moment of the click and captured by value, so the page keeps its own data
        // even if a reload replaces _state before it is built.
        auto members = _state.allMembers;
        auto units = _state.units;
        kit::launch(pushPane(this,
                             [members, units] {
                                 return static_cast<QWidget *>(
                                     new OrgPage(members, units, std::nullopt));
                             }),
                    "organisation chart");
    });
    entries->addWidget(_org);
    // Kept as a member because it has to hide together with the organisation entry above it.
    _orgDivider = dividerLine(EntryRow::kTextLeft, _entries);
    entries->addWidget(_orgDivider);
    auto *create = new EntryRow(IconKind::group, tl(QStringLiteral("发起群聊")),
                                QStringLiteral("ContactsCreateGroupEntry"), _entries);
    connect(create, &QAbstractButton::clicked, this,
            [this] { kit::launch(startCreateGroup(this), "group creation"); });
    entries->addWidget(create);
    entries->addWidget(dividerLine(EntryRow::kTextLeft, _entries));
    auto *groups = new EntryRow(IconKind::forum, tl(QStringLiteral("我的群聊")),
                                QStringLiteral("ContactsGroupsEntry"), _entries);
    connect(groups, &QAbstractButton::clicked, this, [this] {
        kit::launch(pushPane(this, [] { return static_cast<QWidget *>(new GroupsPage()); }),
                    "joined groups");
    });
    entries->addWidget(groups);
    col->addWidget(_entries);

    _spinner = new Spinner(28, colors::brand, this);
    _spinner->setObjectName(QStringLiteral("ContactsSpinner"));
    col->addWidget(_spinner, 0, Qt::AlignHCenter);

    _failed = new EmptyState(
        icon(IconKind::cloudOff, colors::brand), tl(QStringLiteral("通讯录加载失败")),
        tl(QStringLiteral("请检查网络后重试")), tl(QStringLiteral("重试")),
        [this] { kit::launch(load(), "directory retry"); }, true, this);
    _failed->setObjectName(QStringLiteral("ContactsFailed"));
    col->addWidget(_failed);

    auto *pullIndicator = new Spinner(22, colors::brand, this);
    pullIndicator->setObjectName(QStringLiteral("ContactsPullIndicator"));
    col->addWidget(pullIndicator, 0, Qt::AlignHCenter);
    _list = new ContactListView(this);
    _list->setObjectName(QStringLiteral("ContactsList"));
    // Rows are laid out 200 at a time with control going back to the event loop in between, so a
    // large directory does not freeze the window.
    _list->setLayoutMode(QListView::Batched);
    _list->setBatchSize(200);
    _model = new ContactsModel(this);
    _list->setModel(_model);
    connect(_list, &ContactListView::tapped, this, [this](const QModelIndex &index) {
        // memberAt() gives null for a row that is no person, which then opens nothing.
        if (const Member *m = _model->memberAt(index.row())) openMember(*m);
    });
    col->addWidget(_list, 1);

    const QIcon searchIcon = icon(IconKind::personSearch, colors::brand, 34);
    _noMatch = new EmptyState(searchIcon, tl(QStringLiteral("没有找到同事")),
                              tl(QStringLiteral("换个名字、邮箱或 ID 试试")), {}, {}, true, this);
    _noMatch->setObjectName(QStringLiteral("ContactsNoMatch"));
    col->addWidget(_noMatch);
    _noColleagues = new EmptyState(
        searchIcon, tl(QStringLiteral("通讯录里还没有同事")),
        tl(QStringLiteral("同事由管理员开通账号并分配组织后，会出现在这里")), {}, {}, true, this);
    _noColleagues->setObjectName(QStringLiteral("ContactsNoColleagues"));
    col->addWidget(_noColleagues);
    col->addStretch(0);

    // Pulling the list down at its top loads the directory again, and so does the refresh key.
    _pull = new PullRefresh(
        _list, pullIndicator, [this] { return load(); }, this);
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    // The key works while the focus is in this tab or one of its children, so it does not reload
    // the directory from elsewhere in the window.
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this,
            [this] { kit::launch(load(), "directory refresh"); });

    _remarks = Remarks::I().addListener(
        [this] {
            // Names are read when the index is built, so an alias shows up only after this. It
            // comes before rebuild() because new names can change what the current query matches.
            _model->reindex();
            rebuild();
        },
        this);
    // Shows the starting state before any reply is there. Both calls come last because rebuild()
    // touches nearly all the widgets made above, as well as the model.
    rebuild();
    kit::launch(load(), "directory");
}

// The listener captures this tab, so it must be gone before the tab is.
ContactsTab::~ContactsTab() { Remarks::I().removeListener(_remarks); }

// Passes a QPointer because the tab can be destroyed while the request is under way.
kit::Task<> ContactsTab::load() { return _load(QPointer(this)); }

bool ContactsTab::pulling() const { return _pull->pulling(); }

kit::Task<> ContactsTab::_load(QPointer<ContactsTab> self) {
    // The token is read when the load starts, so a retry uses the one valid at that time.
    auto fetch = TranslatorApi::directoryFull(SignedIn::I().imToken);
    std::optional<Directory> reply = co_await std::move(fetch);
    // The tab may have closed during the wait, so `self` must not be used between the await and
    // this guard.
    KIT_GUARD(self);
    self->apply(std::move(reply));
}

void ContactsTab::apply(std::optional<Directory> reply) {
    // A later load() does not set this flag again, so refreshing leaves the large spinner hidden
    // and the present rows on screen.
    _state.loading = false;
    _state.failed = !reply;
    // Without a reply the previous members stay, so after a failed refresh the failure panel
    // appears together with the old list.
    if (reply) {
        const std::optional<QString> me = SignedIn::I().userID;
        _state.members.clear();
        // The signed-in user is left out of the colleagues and their count; with no user ID known,
        // everyone is kept.
        for (const Member &m : reply->members)
            if (!me || m.userID != *me) _state.members.push_back(m);
        _state.units = reply->units;
        // The full list, the user included, is kept apart for the organisation chart.
        _state.allMembers = reply->members;
        _model->setMembers(_state.members);
        People::I().feed(reply->members);
    }
    rebuild();
}

// Can be called at any time and as often as needed, since it works from the current state and
// keeps none of its own.
void ContactsTab::rebuild() {
    const bool searching = !_state.query.isEmpty();
    // Counts all colleagues, not the matches, so the badge does not change while typing.
    const int total = int(_state.members.size());
    _count->setText(QString::number(total));
    _count->setVisible(total > 0);
    _entries->setVisible(!searching);
    _org->setVisible(!_state.units.empty());
    _orgDivider->setVisible(!_state.units.empty());
    _spinner->setVisible(_state.loading);
    _failed->setVisible(_state.failed);
    // Must come before shownCount() and rowCount() below, which would otherwise answer for the
    // previous query.
    _model->setQuery(_state.query);
    // With 12 colleagues and no query the last row reads "12 位同事"; a search or an empty directory
    // drops it.
    _model->setFooter(total > 0 && !searching
                          ? std::optional(tl(QStringLiteral("{0} 位同事"), {total}))
                          : std::nullopt);
    // Neither empty panel may show during loading or after a failure, as an empty list proves
    // nothing then.
    const bool none = !_state.loading && !_state.failed && _model->shownCount() == 0;
    _noMatch->setVisible(none && searching);
    _noColleagues->setVisible(none && !searching);
    // The footer counts as a row, but it is absent during a search, so a query without matches
    // leaves 0 rows and the list makes way for the panel.
    _list->setVisible(_model->rowCount() > 0);
}

void ContactsTab::openMember(const Member &member) {
    // Hands over the member's own nickname, not the display name that the index holds for the row.
    kit::launch(openChatPane(this, member.nickname, member.userID, std::nullopt), "open chat");
}

} // namespace sarn
