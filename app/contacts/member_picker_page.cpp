/*
 * Lets the user choose people from the directory and hands their ids back through the navigator.
 * pick() pushes the page and waits; the page loads the directory, drops the signed-in user and the
 * excluded ids, and sorts the rest by name. Typing, tapping and loading all end in rebuild(),
 * which filters the members and chooses the view to show. The model owns no data: it holds
 * pointers into the page's member list and to its selection, so the page has to refresh it
 * whenever either changes.
 */
#include "app/contacts/member_picker_page.h"

#include "app/ui/icons.h"
#include "app/contacts/contact_rows.h"
#include "app/contacts/entry_row.h"
#include "app/l10n/l10n.h"
#include "app/signed_in.h"
#include "app/side_server/translator_api.h"
#include "app/ui/app_bar.h"
#include "app/ui/empty_state.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sarn {

// The pointers lead into the page's `_members` and must be replaced before that vector changes.
void PickerModel::setShown(std::vector<const Member *> shown) {
    beginResetModel();
    _shown = std::move(shown);
    endResetModel();
}

// Keeps the pointer, not a copy, so later changes to the selection are seen at once, though views
// learn of them only through refreshMarks() or a reset.
void PickerModel::setSelected(const std::vector<QString> *selected) { _selected = selected; }

// Reports every row as changed. The check for an empty list is needed because the last row would
// then be -1, which has no valid index.
void PickerModel::refreshMarks() {
    if (!_shown.empty()) Q_EMIT dataChanged(index(0), index(int(_shown.size()) - 1));
}

const Member *PickerModel::memberAt(int row) const {
    return row >= 0 && row < int(_shown.size()) ? _shown[row] : nullptr;
}

int PickerModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_shown.size());
}

QVariant PickerModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Member &m = *_shown[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case rows::AvatarNameRole:
        return m.nickname;
    case rows::KindRole:
        return int(rows::Kind::person);
    case rows::AvatarIdRole:
    case rows::UserIdRole:
        return m.userID;
    case rows::FaceRole:
        return m.faceURL;
    // Looked up in the live selection on each request; without a selection set, every row counts
    // as unmarked.
    case rows::CheckRole:
        return _selected &&
                       std::find(_selected->begin(), _selected->end(), m.userID) != _selected->end()
                   ? 1
                   : 0;
    case rows::DividerRole:
        return index.row() + 1 < int(_shown.size());
    default:
        return {};
    }
}

MemberPickerPage::MemberPickerPage(std::set<QString> excluded, QString title, QWidget *parent)
    : QWidget(parent), _excluded(std::move(excluded)) {
    paintPage(this, QStringLiteral("MemberPickerPage"), Qt::white);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new AppBar(title, true, this);
    _done = new QPushButton(bar);
    _done->setObjectName(QStringLiteral("PickerDone"));
    _done->setCursor(Qt::PointingHandCursor);
    _done->setFixedHeight(34);
    _done->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #ffffff; border: "
                       "none; border-radius: 10px; padding: 0 16px; "
                       "font-size: 14px; font-weight: 600; } "
                       "QPushButton:disabled { background: %2; color: %3; }")
            .arg(colors::brand.name(), colors::divider.name(), colors::textSecondary.name()));
    connect(_done, &QPushButton::clicked, this, [this] { finish(); });
    if (auto *row = qobject_cast<QHBoxLayout *>(bar->layout())) row->addWidget(_done);
    col->addWidget(bar);

    SearchBox box = searchBox(QStringLiteral("PickerSearch"), tl(QStringLiteral("搜索")), this);
    _search = box.field;
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Stored in lower case, as rebuild() compares it with lowered names and ids: " Ann "
        // becomes "ann".
        _query = text.trimmed().toLower();
        rebuild();
    });
    col->addWidget(box.holder);

    _spinner = new Spinner(28, colors::brand, this);
    _spinner->setObjectName(QStringLiteral("PickerSpinner"));
    col->addWidget(_spinner, 1, Qt::AlignCenter);
    _failure = new EmptyState(
        icon(IconKind::cloudOff, colors::brand), tl(QStringLiteral("加载失败")),
        tl(QStringLiteral("请检查网络后重试")), tl(QStringLiteral("重试")),
        [this] { kit::launch(load(), "picker retry"); }, false, this);
    _failure->setObjectName(QStringLiteral("PickerFailed"));
    col->addWidget(_failure, 1);
    // Rebuilt with each search: its message depends on the query.
    _none = new QWidget(this);
    _none->setObjectName(QStringLiteral("PickerNone"));
    _none->setLayout(new QVBoxLayout);
    _none->layout()->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_none, 1);
    _list = new ContactListView(this);
    _list->setObjectName(QStringLiteral("PickerList"));
    _model = new PickerModel(this);
    _model->setSelected(&_selected);
    _list->setModel(_model);
    connect(_list, &ContactListView::tapped, this, [this](const QModelIndex &index) {
        if (const Member *m = _model->memberAt(index.row())) toggle(m->userID);
    });
    col->addWidget(_list, 1);

    // Focus given to the page goes on to the search field; pick() relies on this when it calls
    // setFocus().
    setFocusProxy(_search);
    rebuild();
    kit::launch(load(), "picker directory");
}

// Gives either at least one id or nothing: a page closed without a list, an empty list and a list
// without any strings all end as none.
kit::Task<std::optional<std::vector<QString>>>
MemberPickerPage::pick(kit::Navigator *nav, std::set<QString> excluded, QString title) {
    if (!nav) co_return std::nullopt;
    auto *page = new MemberPickerPage(std::move(excluded), std::move(title));
    auto shown = nav->push(page);
    page->setFocus();
    kit::Value result = co_await std::move(shown);
    if (!result.is_array() || result.empty()) co_return std::nullopt;
    std::vector<QString> ids;
    for (const auto &id : result)
        if (id.is_string()) ids.push_back(kit::toQString(id.get<std::string>()));
    if (ids.empty()) co_return std::nullopt;
    co_return ids;
}

// Used for the first load and by the retry button; the selection is left as it is.
kit::Task<> MemberPickerPage::load() { return _load(QPointer(this)); }

kit::Task<> MemberPickerPage::_load(QPointer<MemberPickerPage> self) {
    // With `_loading` set, rebuild() hands the model an empty list, so no pointer into `_members`
    // is left when that vector is refilled below.
    self->_loading = true;
    self->_failed = false;
    self->rebuild();
    auto fetch = TranslatorApi::directory(SignedIn::I().imToken);
    std::optional<std::vector<Member>> reply = co_await std::move(fetch);
    KIT_GUARD(self);
    self->_loading = false;
    // No reply means failure, whereas a reply with an empty list is a success and leads to the "no
    // members" view.
    self->_failed = !reply;
    const std::optional<QString> me = SignedIn::I().userID;
    // Pairs each member with the lowered nickname, so that it is worked out once and not in every
    // comparison.
    std::vector<std::pair<QString, Member>> keyed;
    for (Member &m : reply.value_or(std::vector<Member>()))
        if ((!me || m.userID != *me) && !self->_excluded.count(m.userID))
            keyed.emplace_back(m.nickname.toLower(), std::move(m));
    // Stable, so members whose names differ only in case, such as "Ann" and "ann", keep the order
    // of the reply.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    self->_members.clear();
    for (auto &k : keyed)
        self->_members.push_back(std::move(k.second));
    self->rebuild();
}

// Adds at the end or removes, so the selection stays free of duplicates and in the order of the
// taps, which is also the order of the result.
void MemberPickerPage::toggle(const QString &userID) {
    auto it = std::find(_selected.begin(), _selected.end(), userID);
    if (it != _selected.end())
        _selected.erase(it);
    else
        _selected.push_back(userID);
    _model->refreshMarks();
    // Needed for the count on the button and for whether it is enabled.
    rebuild();
}

void MemberPickerPage::finish() {
    if (_selected.empty()) return;
    kit::Value ids = kit::Value::array();
    for (const QString &id : _selected)
        ids.push_back(id.toStdString());
    // Pops only while this page is on top, so that the ids do not go to another page's caller.
    if (auto *nav = kit::Navigator::of(this); nav && nav->top() == this) nav->pop(ids);
}

void MemberPickerPage::rebuild() {
    // Counts the whole selection, including members the current search hides.
    const int n = int(_selected.size());
    _done->setText(n ? tl(QStringLiteral("完成({0})"), {n}) : tl(QStringLiteral("完成")));
    _done->setEnabled(n > 0);

    // A member is shown if the query occurs in the nickname or in the id; an empty query lets
    // everyone through. The pointers stay valid because `_members` is not changed here.
    std::vector<const Member *> shown;
    if (!_loading && !_failed)
        for (const Member &m : _members)
            if (_query.isEmpty() || m.nickname.toLower().contains(_query) ||
                m.userID.toLower().contains(_query))
                shown.push_back(&m);
    const bool loaded = !_loading && !_failed;
    // Exactly one of the four views is shown: spinner, failure, list or the "no members" notice.
    _spinner->setVisible(_loading);
    _failure->setVisible(!_loading && _failed);
    _list->setVisible(loaded && !shown.empty());
    const bool none = loaded && shown.empty();
    if (none) {
        // The hint to try another keyword makes sense only if there is one; with no query the list
        // itself has nobody to offer.
        const QString message = _query.isEmpty() ? QString() : tl(QStringLiteral("换个关键词试试"));
        // The present notice is kept while its message still fits, so typing on without a match
        // does not build a new one for each letter.
        auto *old = _none->findChild<EmptyState *>();
        if (!old || old->property("message").toString() != message ||
            old->property("empty").toBool() != true) {
            delete old;
            auto *state =
                new EmptyState(icon(IconKind::personOff, colors::brand, 34),
                               tl(QStringLiteral("没有可选的成员")), message, {}, {}, false, _none);
            state->setProperty("message", message);
            state->setProperty("empty", true);
            _none->layout()->addWidget(state);
        }
    }
    _none->setVisible(none);
    // Comes last because it moves `shown` away, and the conditions above still need it.
    _model->setShown(std::move(shown));
}

} // namespace sarn
