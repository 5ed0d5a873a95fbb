/*
 * Lists the groups the user has joined and opens a chat when one is tapped. The page starts a
 * single load from its constructor; the answer is kept in an optional whose emptiness means "still
 * loading", copied into the model, and followed by rebuild(), which picks the view to show. The
 * model turns each group into the roles that the shared contact list asks for. A tap goes the
 * other way, from the row through groupAt() to the name and id the chat needs.
 */
#include "app/contacts/groups_page.h"

#include "app/ui/icons.h"
#include "app/contacts/contact_rows.h"
#include "app/desktop/chat_pane.h"
#include "app/l10n/l10n.h"
#include "app/ui/app_bar.h"
#include "app/ui/empty_state.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/ui/guard.h"

#include <QVBoxLayout>

namespace sarn {

// The whole list is replaced between the reset calls, so views drop their old indexes. Pointers
// handed out by groupAt() are invalid afterwards.
void GroupsModel::setGroups(std::vector<chatcore::GroupInfo> groups) {
    beginResetModel();
    _groups = std::move(groups);
    endResetModel();
}

// Any row outside the list gives null, including the -1 of an invalid index.
const chatcore::GroupInfo *GroupsModel::groupAt(int row) const {
    return row >= 0 && row < int(_groups.size()) ? &_groups[row] : nullptr;
}

QString GroupsModel::rowName(const chatcore::GroupInfo &group) {
    return QString::fromStdString(group.groupName.value_or(group.groupID));
}

// A flat list: rows exist only under the invalid root index, and a row has no children.
int GroupsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_groups.size());
}

QVariant GroupsModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const chatcore::GroupInfo &g = _groups[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case rows::AvatarNameRole:
        return rowName(g);
    case rows::KindRole:
        return int(rows::Kind::person);
    case rows::AvatarIdRole:
        return QString::fromStdString(g.groupID);
    case rows::FaceRole:
        return QString::fromStdString(g.faceURL.value_or(std::string()));
    case rows::IsGroupRole:
        return true;
    // An unknown member count is filled in as an empty string, so the unit stands alone: 12
    // members give "12人", no count gives "人".
    case rows::TrailingRole:
        return tl(QStringLiteral("{0}人"),
                  {g.memberCount ? kit::Value(*g.memberCount) : kit::Value(std::string())});
    // The last row has no divider: with three groups, rows 0 and 1 have one and row 2 does not.
    case rows::DividerRole:
        return index.row() + 1 < int(_groups.size());
    default:
        return {};
    }
}

GroupsPage::GroupsPage(QWidget *parent) : QWidget(parent) {
    paintPage(this, QStringLiteral("GroupsPage"), Qt::white);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppBar(tl(QStringLiteral("我的群聊")), true, this));
    _spinner = new Spinner(28, colors::brand, this);
    _spinner->setObjectName(QStringLiteral("GroupsSpinner"));
    col->addWidget(_spinner, 1, Qt::AlignCenter);
    _empty = new EmptyState(
        icon(IconKind::group, colors::brand, 34), tl(QStringLiteral("还没有加入任何群聊")),
        tl(QStringLiteral("在通讯录里点「发起群聊」建一个")), {}, {}, false, this);
    _empty->setObjectName(QStringLiteral("GroupsEmpty"));
    col->addWidget(_empty, 1);
    _list = new ContactListView(this);
    _list->setObjectName(QStringLiteral("GroupsList"));
    _model = new GroupsModel(this);
    _list->setModel(_model);
    connect(_list, &ContactListView::tapped, this, [this](const QModelIndex &index) {
        const chatcore::GroupInfo *g = _model->groupAt(index.row());
        if (!g) return;
        // Name and id are passed as strings of their own, so the chat does not depend on the
        // model's record.
        kit::launch(openChatPane(this, GroupsModel::rowName(*g), std::nullopt,
                                 QString::fromStdString(g->groupID)),
                    "open group chat");
    });
    col->addWidget(_list, 1);
    rebuild();
    kit::launch(_load(QPointer(this)), "joined groups");
}

// Static, with a guarded pointer in place of `this`, because the page may be closed before the
// answer comes.
kit::Task<> GroupsPage::_load(QPointer<GroupsPage> self) {
    std::vector<chatcore::GroupInfo> groups;
    try {
        auto fetch = chatcore::ChatCore::iMManager().groupManager.getJoinedGroupList();
        groups = co_await std::move(fetch);
    } catch (const std::exception &) {
        // A failed list shows as an empty one.
        groups.clear();
    }
    KIT_GUARD(self);
    self->_groups = std::move(groups);
    // The model gets a copy; the page keeps its own list for groups() and for the choice made in
    // rebuild().
    self->_model->setGroups(*self->_groups);
    self->rebuild();
}

// The three conditions exclude each other, so exactly one view is shown: the spinner before the
// answer, the notice for an empty list, the list otherwise.
void GroupsPage::rebuild() {
    _spinner->setVisible(!_groups);
    _empty->setVisible(_groups && _groups->empty());
    _list->setVisible(_groups && !_groups->empty());
}

} // namespace sarn
