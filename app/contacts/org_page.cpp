/*
 * Shows one level of the organisation chart, or a search across the whole directory. The page owns
 * copies of the members and units and builds an OrgTree over them. rebuild() then picks
 * levelRows() or searchRows() and passes the result to OrgModel, whose rows point into those same
 * lists. It runs at construction, on every change of the search text and when remarks change.
 * Tapping a unit pushes another page of this class one level down, and tapping a member opens a
 * chat.
 */
#include "app/contacts/org_page.h"

#include "app/ui/icons.h"
#include "app/contacts/contact_rows.h"
#include "app/contacts/entry_row.h"
#include "app/contacts/directory_list.h"
#include "app/l10n/l10n.h"
#include "app/media/share_in.h"
#include "app/navigation.h"
#include "app/signed_in.h"
#include "app/stores/remarks.h"
#include "app/ui/app_bar.h"
#include "app/ui/empty_state.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <set>

namespace sarn {

// The tree is kept by reference, so it must be alive whenever data() is called.
OrgModel::OrgModel(const OrgTree &tree, bool isTop, QObject *parent)
    : QAbstractListModel(parent), _tree(tree), _isTop(isTop) {}

void OrgModel::setRows(std::vector<Row> rows) {
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

// The returned pointer refers to the model's own storage and is valid until the next setRows(). A
// row out of range gives null.
const OrgModel::Row *OrgModel::rowAt(int row) const {
    return row >= 0 && row < int(_rows.size()) ? &_rows[row] : nullptr;
}

void OrgModel::namesChanged() {
    // With no rows the last index would be row -1, so nothing is sent.
    if (!_rows.empty()) Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1));
}

int OrgModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant OrgModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = _rows[index.row()];
    if (r.kind == Row::Kind::header) {
        if (role == Qt::DisplayRole) return r.text;
        if (role == rows::KindRole) return int(rows::Kind::header);
        return {};
    }
    if (r.kind == Row::Kind::unit) {
        switch (role) {
        case Qt::DisplayRole:
            return r.unit->name;
        case rows::KindRole:
            return int(rows::Kind::unit);
        case rows::TileRole: {
            if (_isTop) return int(IconKind::building);
            // Below the top level the icon tells whether a tap leads to more units: a folder for a
            // unit with children, a group for one without.
            const bool hasChildren = !_tree.children(r.unit->id).empty();
            return int(hasChildren ? IconKind::folder : IconKind::group);
        }
        case rows::StrongRole:
            return _isTop;
        case rows::TrailingRole:
            return tl(QStringLiteral("{0} 人"), {_tree.count(*r.unit)});
        case rows::ChevronRole:
            return true;
        case rows::DividerRole:
            return r.divider;
        default:
            return {};
        }
    }
    // Headers and units have returned above, so this is a member row, and levelRows() and
    // searchRows() set the member pointer on each of those.
    const Member &m = *r.member;
    switch (role) {
    case Qt::DisplayRole:
    case rows::AvatarNameRole:
        return displayName(m);
    case rows::KindRole:
        return int(rows::Kind::person);
    case rows::AvatarIdRole:
    case rows::UserIdRole:
        return m.userID;
    case rows::FaceRole:
        return m.faceURL;
    case rows::SubtitleRole:
        // Search hits can come from anywhere in the chart, so they carry their path. On a level
        // page the position is already known and the subtitle stays empty.
        return r.showPath ? _tree.pathOf(m) : QString();
    case rows::TrailingRole:
        return m.title;
    case rows::DividerRole:
        return r.divider;
    default:
        return {};
    }
}

OrgPage::OrgPage(std::vector<Member> members, std::vector<OrgUnit> units,
                 std::optional<std::int64_t> unitId, QWidget *parent)
    : QWidget(parent), _members(std::move(members)), _units(std::move(units)), _unitId(unitId) {
    // Built from the fields, not from the parameters, which have been moved from by now.
    _tree = std::make_unique<OrgTree>(_members, _units, displayName);
    paintPage(this, QStringLiteral("OrgPage"), Qt::white);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const OrgUnit *current = _tree->unit(_unitId);
    // A null unit, as for the top level, falls back to the general title.
    auto *bar = new AppBar(current ? current->name : tl(QStringLiteral("组织架构")), true, this);
    // One line, cut with an ellipsis whenever the bar's width changes.
    QLabel *titleLabel = bar->title();
    // Without these two settings the full text would dictate the label's width, and the layout
    // could not make it narrower than a long unit name.
    titleLabel->setMinimumWidth(0);
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The full title is kept apart because the label will hold the shortened text; cutting from
    // that could never bring the lost letters back when the bar widens.
    _titleText = titleLabel->text();
    titleLabel->installEventFilter(this);
    _title = titleLabel;
    col->addWidget(bar);

    SearchBox box = searchBox(QStringLiteral("OrgSearch"), tl(QStringLiteral("搜索成员")), this);
    _search = box.field;
    connect(_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    col->addWidget(box.holder);

    _crumbs = new kit::PlainLabel(this);
    _crumbs->setObjectName(QStringLiteral("OrgCrumbs"));
    _crumbs->setStyleSheet(QStringLiteral("padding: 0 16px 6px 16px; font-size: 12px; color: %1;")
                               .arg(colors::textSecondary.name()));
    col->addWidget(_crumbs);

    const QIcon searchIcon = icon(IconKind::personSearch, colors::brand, 34);
    _noMatch = new EmptyState(searchIcon, tl(QStringLiteral("没有找到同事")),
                              tl(QStringLiteral("换个名字、邮箱或 ID 试试")), {}, {}, true, this);
    _noMatch->setObjectName(QStringLiteral("OrgNoMatch"));
    col->addWidget(_noMatch);
    _noMembers = new EmptyState(icon(IconKind::groupOff, colors::brand, 34),
                                tl(QStringLiteral("这个部门还没有成员")), {}, {}, {}, true, this);
    _noMembers->setObjectName(QStringLiteral("OrgNoMembers"));
    col->addWidget(_noMembers);

    _list = new ContactListView(this);
    _list->setObjectName(QStringLiteral("OrgList"));
    _model = new OrgModel(*_tree, !_unitId, this);
    _list->setModel(_model);
    connect(_list, &ContactListView::tapped, this, [this](const QModelIndex &i) { tap(i); });
    col->addWidget(_list, 1);
    col->addStretch(0);

    // A rebuild, not a mere repaint, because the search also matches display names, so the set of
    // rows may change with them.
    _remarks = Remarks::I().addListener([this] { rebuild(); }, this);
    rebuild();
}

// The listener captures this page, so it must not outlive it.
OrgPage::~OrgPage() { Remarks::I().removeListener(_remarks); }

bool OrgPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _title && event->type() == QEvent::Resize) {
        _title->setText(
            _title->fontMetrics().elidedText(_titleText, Qt::ElideRight, _title->width()));
    }
    // The event is passed on after the text is set, so the label still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Units come first, then members under a header. The divider flag is set on all but the last row
// of a group: with 3 units, rows 0 and 1 have one and row 2 does not.
std::vector<OrgModel::Row> OrgPage::levelRows() const {
    using Kind = OrgModel::Row::Kind;
    std::vector<OrgModel::Row> out;
    const auto &children = _tree->children(_unitId);
    for (std::size_t i = 0; i < children.size(); ++i)
        out.push_back({Kind::unit, children[i], nullptr, {}, false, i + 1 < children.size()});
    if (_unitId) {
        const auto direct = _tree->direct(*_unitId);
        // No header without members: a unit with neither children nor members must give no rows at
        // all, since rebuild() takes that as the sign to show the empty state.
        if (!direct.empty()) {
            out.push_back({Kind::header, nullptr, nullptr,
                           tl(QStringLiteral("本部门成员（{0}）"), {int(direct.size())})});
            for (std::size_t i = 0; i < direct.size(); ++i)
                out.push_back({Kind::member, nullptr, direct[i], {}, false, i + 1 < direct.size()});
        }
        return out;
    }
    // Collected by user ID in a first pass, because a user may appear more than once in the list.
    // If one entry has a unit and another has none, the person is not shown as unassigned,
    // whichever entry comes first.
    std::set<QString> assigned;
    for (const Member &m : _members)
        if (!m.unitIds.empty()) assigned.insert(m.userID);
    std::vector<const Member *> unassigned;
    for (const Member &m : _members)
        if (!assigned.count(m.userID)) unassigned.push_back(&m);
    if (!unassigned.empty()) {
        out.push_back({Kind::header, nullptr, nullptr, tl(QStringLiteral("未分配部门"))});
        for (std::size_t i = 0; i < unassigned.size(); ++i)
            out.push_back(
                {Kind::member, nullptr, unassigned[i], {}, false, i + 1 < unassigned.size()});
    }
    return out;
}

// The query must already be in lower case, as rebuild() passes it; an upper-case letter in it
// would match nothing. All members are searched, whatever unit the page shows.
std::vector<OrgModel::Row> OrgPage::searchRows(const QString &query) const {
    std::vector<OrgModel::Row> out;
    for (const Member &m : _members) {
        if (displayName(m).toLower().contains(query) || m.nickname.toLower().contains(query) ||
            m.userID.toLower().contains(query) || m.title.toLower().contains(query))
            out.push_back({OrgModel::Row::Kind::member, nullptr, &m, {}, true, true});
    }
    // The last match is not known inside the loop, so every row gets a divider there and the final
    // one loses it here. A single match ends up with none.
    if (!out.empty()) out.back().divider = false;
    return out;
}

void OrgPage::rebuild() {
    const QString query = _search->text().trimmed().toLower();
    const bool searching = !query.isEmpty();
    const QStringList crumbs = _tree->crumbs(_unitId);
    _crumbs->setText(crumbs.join(QStringLiteral(" › ")));
    // The path is hidden during a search, whose hits are not tied to this level, and when it has
    // fewer than two steps.
    _crumbs->setVisible(!searching && crumbs.size() >= 2);
    std::vector<OrgModel::Row> rows = searching ? searchRows(query) : levelRows();
    _noMatch->setVisible(searching && rows.empty());
    // Limited to pages of a unit: an empty top level shows neither of the two empty states.
    _noMembers->setVisible(!searching && _unitId && rows.empty());
    _list->setVisible(!rows.empty());
    // Comes last because the rows are moved away here, and the visibility decisions above still
    // need them.
    _model->setRows(std::move(rows));
}

void OrgPage::tap(const QModelIndex &index) {
    const OrgModel::Row *row = _model->rowAt(index.row());
    auto *nav = kit::Navigator::of(this);
    if (!row || !nav) return;
    if (row->kind == OrgModel::Row::Kind::unit) {
        // The new page receives its own copies of both lists, so it does not depend on this page's
        // data.
        kit::launch(nav->push(new OrgPage(_members, _units, row->unit->id)), "organisation unit");
        return;
    }
    // Headers do not react to taps.
    if (row->kind != OrgModel::Row::Kind::member) return;
    const Member &m = *row->member;
    // Tapping one's own entry does nothing, and neither does any member while no chat screen is
    // registered.
    if (SignedIn::I().userID == m.userID || !screens().chat) return;
    kit::launch(nav->push(screens().chat(m.nickname, m.userID, std::nullopt, std::nullopt)),
                "open chat");
}

} // namespace sarn
